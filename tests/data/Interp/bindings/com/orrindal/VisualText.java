package com.orrindal;

// The host methods of VisualText scripts call; the first argument is the handle of the text node.
public class VisualText {
    public static native void setText(int a0, String a1);
    public static native String getText(int a0);
    public static native int getFontDesc(int a0);
    public static native void setFontDesc(int a0, int a1);
    public static native int getFontStyle(int a0);
    public static native void setFontStyle(int a0, int a1);
    public static native void setLocation(int a0, float a1, float a2);
    public static native Point2d getLocation(int a0);
    public static native int getTextDimensions(int a0, int[] a1);
    public static native int getX(int a0);
    public static native int getY(int a0);
    public static native void setSelection(int a0, TSelection a1);
    public static native TSelection getSelection(int a0);
    public static native void setAutoHLTextColor(int a0, Color a1);
    public static native Color getAutoHLTextColor(int a0);
    public static native void setAutoHLBGColor(int a0, Color a1);
    public static native Color getAutoHLBGColor(int a0);
    public static native Rect getSelectionLocation(int a0, TSelection a1);
    public static native void getFontProperties(int a0, Object a1);
    public static native void setFontProperties(int a0, Object a1);
}
