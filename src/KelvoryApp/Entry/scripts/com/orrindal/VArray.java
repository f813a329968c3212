package com.orrindal;

// An array of values the system holds (its handle first).
public class VArray {
    public static native int Create();
    public static native void Release(int a);
    public static native int size(int a);
    public static native void resize(int a, int n);
    public static native int item(int a, int i);
}
