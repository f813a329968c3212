package com.orrindal;

// A switch node (its handle first): its active child.
public class Switch {
    public static native int getActiveIndex(int switchHandle);
    public static native void setActiveIndex(int switchHandle, int index);
    public static native int getActiveChild(int switchHandle);
    public static native void setActiveChild(int switchHandle, int child);
    public static native void trigger(int switchHandle);
}
