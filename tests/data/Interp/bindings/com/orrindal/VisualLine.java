package com.orrindal;

// The host methods of VisualLine scripts call; the first argument is the handle of the object the call acts on.
public class VisualLine {
    public static native void setPt1(int a0, Point2d a1);
    public static native void setPt2(int a0, Point2d a1);
    public static native Point2d getPt1(int a0);
    public static native Point2d getPt2(int a0);
}
