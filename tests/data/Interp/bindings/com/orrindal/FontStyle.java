package com.orrindal;

// A font style as scripts hold it: the resource handle of the host's style, whose fields the static methods
// read and write (the first argument is that handle).
public class FontStyle {
    public int m_resource;

    public FontStyle() {}
    public FontStyle(int resource) { m_resource = resource; }

    public static native void setTextColor(int a0, Color a1);
    public static native void setBGColor(int a0, Color a1);
    public static native void setBGTransparency(int a0, boolean a1);
    public static native void setTextAlignment(int a0, int a1, int a2);
    public static native Color getTextColor(int a0);
    public static native Color getBGColor(int a0);
    public static native boolean isBGTransparent(int a0);
    public static native int getHorzAlignment(int a0);
    public static native int getVertAlignment(int a0);
}
