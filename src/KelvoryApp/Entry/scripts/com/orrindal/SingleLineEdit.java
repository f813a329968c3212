package com.orrindal;

// The host methods on edit fields that the scripts call; the first argument is the edit field.
public class SingleLineEdit {
    public static native void setText(int singleLineEdit, String text);
    public static native String getText(int edit);
    public static native int getMaxNumChars(int singleLineEdit);
    public static native void setMaxNumChars(int singleLineEdit, int count);
    public static native int isReadOnly(int singleLineEdit);
    public static native void setReadOnly(int singleLineEdit, int flag);
    public static native int getFontDesc(int singleLineEdit);
    public static native void setFontDesc(int singleLineEdit, int fontDescriptionHandle);
    public static native int getFontStyle(int singleLineEdit);
    public static native void setFontStyle(int singleLineEdit, int fontStyleHandle);
    public static native int getCursor(int singleLineEdit);
    public static native void moveCursor(int singleLineEdit, int characterIndex);
    public static native Object getScroll(int singleLineEdit);
    public static native void scrollTo(int singleLineEdit, Object caretPositionObject);
    public static native int getRange(int singleLineEdit);
    public static native TSelection getSelection(int singleLineEdit);
    public static native void setSelection(int singleLineEdit, TSelection selectionObject);
    public static native Rect getSelectionLocation(int singleLineEdit, TSelection selectionObject);
    public static native void setAutoHLTextColor(int singleLineEdit, Color colourObject);
    public static native Color getAutoHLTextColor(int singleLineEdit);
    public static native void setAutoHLBGColor(int singleLineEdit, Color colourObject);
    public static native Color getAutoHLBGColor(int singleLineEdit);
    public static native void getFontProperties(int singleLineEdit, Object fontPropertiesObject);
    public static native void setFontProperties(int singleLineEdit, Object fontPropertiesObject);
}
