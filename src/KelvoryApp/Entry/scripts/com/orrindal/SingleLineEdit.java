package com.orrindal;

// The host methods on edit fields that the scripts call; the first argument is the edit field, which the four
// highlight colour methods read from m_resource.
public class SingleLineEdit {
    public int m_resource;

    public SingleLineEdit() {}
    public SingleLineEdit(int resource) { m_resource = resource; }

    public static native void setText(int singleLineEdit, String text);
    public static native String getText(int edit);
    public static native int getMaxNumChars(int singleLineEdit);
    public static native void setMaxNumChars(int singleLineEdit, int count);
    public static native boolean isReadOnly(int singleLineEdit);
    public static native void setReadOnly(int singleLineEdit, boolean flag);
    public static native int getFontDesc(int singleLineEdit);
    public static native void setFontDesc(int singleLineEdit, int fontDescriptionHandle);
    public static native int getFontStyle(int singleLineEdit);
    public static native void setFontStyle(int singleLineEdit, int fontStyleHandle);
    public static native int getCursor(int singleLineEdit);
    public static native void moveCursor(int singleLineEdit, int characterIndex);
    public static native TCursor getScroll(int singleLineEdit);
    public static native void scrollTo(int singleLineEdit, TCursor caretPositionObject);
    public static native int getRange(int singleLineEdit);
    public static native TSelection getSelection(int singleLineEdit);
    public static native void setSelection(int singleLineEdit, TSelection selectionObject);
    public static native Rect getSelectionLocation(int singleLineEdit, TSelection selectionObject);
    public native void setAutoHLTextColor(Color colour);
    public native Color getAutoHLTextColor();
    public native void setAutoHLBGColor(Color colour);
    public native Color getAutoHLBGColor();
    public static native void getFontProperties(int singleLineEdit, Object fontPropertiesObject);
    public static native void setFontProperties(int singleLineEdit, Object fontPropertiesObject);
}
