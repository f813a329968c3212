package com.orrindal;

// A font style (its handle first): colours, background and alignment.
public class FontStyle {
    public int m_resource;

    public FontStyle() {}
    public FontStyle(int resource) { m_resource = resource; }

    public static native void setTextColor(int fontStyle, Color colourObject);
    public static native void setBGColor(int fontStyle, Color colourObject);
    public static native void setBGTransparency(int fontStyle, boolean flag);
    public static native void setTextAlignment(int fontStyle, int horizontal, int vertical);
    public static native Color getTextColor(int fontStyle);
    public static native Color getBGColor(int fontStyle);
    public static native boolean isBGTransparent(int fontStyle);
    public static native int getHorzAlignment(int fontStyle);
    public static native int getVertAlignment(int fontStyle);
}
