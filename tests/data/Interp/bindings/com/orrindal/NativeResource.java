package com.orrindal;

// The host methods of NativeResource scripts call; the first argument is the handle of the object the call acts on.
public class NativeResource {
    static int m_doRefCount;
    static int other;

    public static native void AddRef(int a0);
    public static native void DecRef(int a0);
}
