package com.orrindal;

// The host methods of Shape3d scripts call; the first argument is the handle of the object the call acts on.
public class Shape3d {
    public static native void _setMeshRef(int a0, String a1);
}
