package com.orrindal;

// A shape of curves (its handle first): its start, end and control points.
public class CustomShape2d {
    public static native void _setCurveStart(int customShape2d, int i, float x, float y);
    public static native void _setCurveEnd(int customShape2d, int i, float x, float y);
    public static native void _addCurve(int customShape2d, float c1x, float c1y, float c2x, float c2y,
        float x, float y);
    public static native void _setCurveControl(int customShape2d, int i, float c1x, float c1y, float c2x,
        float c2y);
    public static native int _getNumCurves(int customShape2d);
    public static native void _reset(int customShape2d);
}
