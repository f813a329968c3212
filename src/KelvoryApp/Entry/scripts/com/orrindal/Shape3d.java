package com.orrindal;

// A three-dimensional shape (its handle first): its mesh.
public class Shape3d {
    public static native void _setMeshRef(int shape3d, String name);
}
