package com.orrindal;

// Geometry of points: distances and intersections.
public class Geometry {
    public static native Line2d interCircCirc(Point2d centre1, float radius1, Point2d centre2, float radius2);
    public static native float distanceFrom(Point2d a, int unused, Point2d b);
}
