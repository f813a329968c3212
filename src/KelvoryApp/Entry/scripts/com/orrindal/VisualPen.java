package com.orrindal;

// A pen drawing (its handle first): its points.
public class VisualPen {
    public static native void reset(int visualPen);
    public static native void addPoint(int visualPen, float x, float y);
}
