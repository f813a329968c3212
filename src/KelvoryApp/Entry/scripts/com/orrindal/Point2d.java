package com.orrindal;

// A point: float x, y.
public class Point2d {
    public float x;
    public float y;

    public Point2d() {}
}
