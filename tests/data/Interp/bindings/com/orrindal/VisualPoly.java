package com.orrindal;

// The host methods of VisualPoly scripts call; the first argument is the handle of the object the call acts on.
public class VisualPoly {
    public static native float getX(int a0, int a1);
    public static native float getY(int a0, int a1);
    public static native int getNumSegments(int a0);
    public static native void setXY(int a0, int a1, float a2, float a3);
    public static native void remove(int a0, int a1);
    public static native void removeAll(int a0);
    public static native void insert(int a0, int a1, float a2, float a3);
}
