package com.orrindal;

// The host methods of Palette scripts call; the first argument is the handle of the object the call acts on.
public class Palette {
    public static native int _getNumColors(int a0);
    public static native int _getColorAt(int a0, int a1);
    public static native void _setColorAt(int a0, int a1, int a2);
    public static native void _getColors(int a0);
    public static native void _setColors(int a0);
}
