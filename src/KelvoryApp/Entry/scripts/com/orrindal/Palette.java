package com.orrindal;

// A palette of an image (its handle first): its colours.
public class Palette {
    public static native int _getNumColors(int palette);
    public static native int _getColorAt(int palette, int index);
    public static native void _setColorAt(int palette, int index, int colour);
    public static native void _getColors(int palette);
    public static native void _setColors(int palette);
}
