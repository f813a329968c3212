package com.orrindal;

// The host methods of CustomShape2d scripts call; the first argument is the handle of the object the call acts on.
public class CustomShape2d {
    public static native void _setCurveStart(int a0, int a1, float a2, float a3);
    public static native void _setCurveEnd(int a0, int a1, float a2, float a3);
    public static native void _addCurve(int a0, float a1, float a2, float a3, float a4, float a5, float a6);
    public static native void _setCurveControl(int a0, int a1, float a2, float a3, float a4, float a5);
    public static native int _getNumCurves(int a0);
    public static native void _reset(int a0);
}
