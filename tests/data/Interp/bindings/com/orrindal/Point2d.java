package com.orrindal;

// A value object the host fills by field name.
public class Point2d {
    public float x;
    public float y;
}
