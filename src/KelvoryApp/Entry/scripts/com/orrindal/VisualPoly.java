package com.orrindal;

// A polygon node (its handle first): its points.
public class VisualPoly {
    public static native float getX(int visualPoly, int index);
    public static native float getY(int visualPoly, int index);
    public static native int getNumSegments(int visualPoly);
    public static native void setXY(int visualPoly, int index, float x, float y);
    public static native void remove(int visualPoly, int index);
    public static native void removeAll(int visualPoly);
    public static native void insert(int visualPoly, int index, float x, float y);
}
