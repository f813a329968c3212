package com.orrindal;

// The host methods of Sequence scripts call; the first argument is the handle of the object the call acts on.
public class Sequence {
    public static native void abort(int a0);
    public static native int getNumLoops(int a0);
    public static native void setNumLoops(int a0, int a1);
    public static native int getNumLoopsRemaining(int a0);
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native int getHoldCount(int a0, int a1);
    public static native void setHoldCount(int a0, int a1, int a2);
}
