package com.orrindal;

// A sequence node (its handle first): loops and hold counts.
public class Sequence {
    public static native void abort(int sequence);
    public static native int getNumLoops(int sequence);
    public static native void setNumLoops(int sequence, int loops);
    public static native int getNumLoopsRemaining(int sequence);
    public static native void pause(int sequence);
    public static native void resume(int sequence);
    public static native int getHoldCount(int sequence, int index);
    public static native void setHoldCount(int sequence, int index, int count);
}
