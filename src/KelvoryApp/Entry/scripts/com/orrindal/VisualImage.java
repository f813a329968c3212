package com.orrindal;

// An image node (its handle first): its place and its palette.
public class VisualImage {
    public static native void setXY(int visualImage, int x, int y);
    public static native int _getPalette(int visualImage);
    public static native void _setPalette(int visualImage, int handlePalette);
    public static native int _makePaletteUnique(int visualImage);
}
