package com.orrindal;

// The reference counting of host resources that scripts hold; the machine switches it on at its start.
public class NativeResource {
    static int m_doRefCount;

    public static native void AddRef(int resource);
    public static native void DecRef(int resource);
}
