package com.orrindal;

// The host methods of SingleLineEdit scripts call: the first argument is the handle of the edit (a single-line
// or a multi-line edit); the four highlight colour methods are called on the script object, whose
// m_resource holds that handle.
public class SingleLineEdit {
    public int m_resource;

    public SingleLineEdit() {}
    public SingleLineEdit(int resource) { m_resource = resource; }

    public static native void setText(int a0, String a1);
    public static native String getText(int a0);
    public static native int getMaxNumChars(int a0);
    public static native void setMaxNumChars(int a0, int a1);
    public static native boolean isReadOnly(int a0);
    public static native void setReadOnly(int a0, boolean a1);
    public static native int getFontDesc(int a0);
    public static native void setFontDesc(int a0, int a1);
    public static native int getFontStyle(int a0);
    public static native void setFontStyle(int a0, int a1);
    public static native int getCursor(int a0);
    public static native void moveCursor(int a0, int a1);
    public static native TCursor getScroll(int a0);
    public static native void scrollTo(int a0, TCursor a1);
    public static native int getRange(int a0);
    public static native TSelection getSelection(int a0);
    public static native void setSelection(int a0, TSelection a1);
    public static native Rect getSelectionLocation(int a0, TSelection a1);
    public native void setAutoHLTextColor(Color a1);
    public native Color getAutoHLTextColor();
    public native void setAutoHLBGColor(Color a1);
    public native Color getAutoHLBGColor();
    public static native void getFontProperties(int a0, Object a1);
    public static native void setFontProperties(int a0, Object a1);
}
