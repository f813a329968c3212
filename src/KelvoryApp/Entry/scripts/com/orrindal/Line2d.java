package com.orrindal;

// A line between two points.
public class Line2d {
    public float pt1x;
    public float pt1y;
    public float pt2x;
    public float pt2y;

    public Line2d() {}
}
