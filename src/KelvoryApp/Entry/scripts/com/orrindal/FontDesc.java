package com.orrindal;

// A font description (its handle first): face, size, angle, language and effects.
public class FontDesc {
    public int m_resource;

    public FontDesc() {}
    public FontDesc(int resource) { m_resource = resource; }

    public static native String getFontName(int fontDesc);
    public static native int getPointSize(int fontDesc);
    public static native int getAngle(int fontDesc);
    public static native int getLanguage(int fontDesc);
    public static native int getFontEffectBits(int fontDesc);
    public static native boolean isBold(int fontDesc);
    public static native boolean isItalic(int fontDesc);
    public static native boolean isUnderline(int fontDesc);
    public static native boolean isStrikeout(int fontDesc);
    public static native void setFontName(int fontDesc, String text);
    public static native void setPointSize(int fontDesc, int value);
    public static native void setAngle(int fontDesc, int value);
    public static native void setLanguage(int fontDesc, int value);
    public static native void setFontEffectBits(int fontDesc, int value);
    public static native void setBold(int fontDesc, boolean flag);
    public static native void setItalic(int fontDesc, boolean flag);
    public static native void setUnderline(int fontDesc, boolean flag);
    public static native void setStrikeout(int fontDesc, boolean flag);
    public static native int getLeading(int fontDesc);
    public static native void setLeading(int fontDesc, int value);
}
