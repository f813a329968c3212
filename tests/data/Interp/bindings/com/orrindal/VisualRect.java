package com.orrindal;

// The host methods of VisualRect scripts call; the first argument is the handle of the object the call acts on.
public class VisualRect {
    public static native void setLocation(int a0, float a1, float a2);
    public static native Point2d getLocation(int a0);
    public static native float getX(int a0);
    public static native float getY(int a0);
    public static native void setRect(int a0, Rect a1);
    public static native Rect getRect(int a0);
    public static native void setSize(int a0, float a1, float a2);
    public static native void setSizeOps(int a0, int a1, int a2);
}
