package com.orrindal;

// The host methods of Switch scripts call; the first argument is the handle of the object the call acts on.
public class Switch {
    public static native int getActiveIndex(int a0);
    public static native void setActiveIndex(int a0, int a1);
    public static native int getActiveChild(int a0);
    public static native void setActiveChild(int a0, int a1);
    public static native void trigger(int a0);
}
