package com.orrindal;

// The host methods of drop behaviour scripts; the first argument is the handle of the behaviour.
public class DropBehavior {
    public static native void acceptFrom(int a0, String a1);
    public static native Rect getInsets(int a0);
    public static native void setInsets(int a0, Rect a1);
}
