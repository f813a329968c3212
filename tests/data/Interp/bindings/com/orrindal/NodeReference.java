package com.orrindal;

// The host methods of NodeReference scripts call; the first argument is the handle of the object the call acts on.
public class NodeReference {
    public static native void setProperties(int a0, String a1, String a2, String a3);
}
