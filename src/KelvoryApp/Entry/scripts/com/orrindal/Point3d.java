package com.orrindal;

// A point in space: float x, y, z.
public class Point3d {
    public float x;
    public float y;
    public float z;

    public Point3d() {}
}
