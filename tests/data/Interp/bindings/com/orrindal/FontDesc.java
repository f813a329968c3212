package com.orrindal;

// A font description as scripts hold it: the resource handle of the host's description, whose fields the
// static methods read and write (the first argument is that handle).
public class FontDesc {
    public int m_resource;

    public FontDesc() {}
    public FontDesc(int resource) { m_resource = resource; }

    public static native String getFontName(int a0);
    public static native int getPointSize(int a0);
    public static native int getAngle(int a0);
    public static native int getLanguage(int a0);
    public static native int getFontEffectBits(int a0);
    public static native boolean isBold(int a0);
    public static native boolean isItalic(int a0);
    public static native boolean isUnderline(int a0);
    public static native boolean isStrikeout(int a0);
    public static native void setFontName(int a0, String a1);
    public static native void setPointSize(int a0, int a1);
    public static native void setAngle(int a0, int a1);
    public static native void setLanguage(int a0, int a1);
    public static native void setFontEffectBits(int a0, int a1);
    public static native void setBold(int a0, boolean a1);
    public static native void setItalic(int a0, boolean a1);
    public static native void setUnderline(int a0, boolean a1);
    public static native void setStrikeout(int a0, boolean a1);
    public static native int getLeading(int a0);
    public static native void setLeading(int a0, int a1);
}
