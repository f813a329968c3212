package com.orrindal;

// The host methods of Scrollbar scripts call; the first argument is the handle of the object the call acts on.
public class Scrollbar {
    public static native void setMinMax(int a0, float a1, float a2);
    public static native float getMin(int a0);
    public static native float getMax(int a0);
    public static native void setValue(int a0, float a1);
    public static native float getValue(int a0);
    public static native void setUnitInc(int a0, float a1);
    public static native float getUnitInc(int a0);
    public static native void setPageInc(int a0, float a1);
    public static native float getPageInc(int a0);
}
