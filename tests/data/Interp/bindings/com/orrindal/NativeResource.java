package com.orrindal;

// The tests' stand-in for the program's NativeResource (src/KelvoryApp/Entry/scripts): a second static field
// beside m_doRefCount shows that the machine's start sets that one field only.
public class NativeResource {
    static int m_doRefCount;
    static int other;

    public static native void AddRef(int resource);
    public static native void DecRef(int resource);
}
