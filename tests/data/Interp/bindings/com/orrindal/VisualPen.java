package com.orrindal;

// The host methods of VisualPen scripts call; the first argument is the handle of the object the call acts on.
public class VisualPen {
    public static native void reset(int a0);
    public static native void addPoint(int a0, float a1, float a2);
}
