package com.orrindal;

// A value object the host fills by field name.
public class Line2d {
    public float pt1x;
    public float pt1y;
    public float pt2x;
    public float pt2y;
}
