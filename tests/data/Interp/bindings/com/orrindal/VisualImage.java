package com.orrindal;

// The host methods of VisualImage scripts call; the first argument is the handle of the object the call acts on.
public class VisualImage {
    public static native void setXY(int a0, int a1, int a2);
    public static native int _getPalette(int a0);
    public static native void _setPalette(int a0, int a1);
    public static native int _makePaletteUnique(int a0);
}
