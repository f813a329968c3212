package com.orrindal;

// A value object the host fills by field name.
public class Point3d {
    public float x;
    public float y;
    public float z;
}
