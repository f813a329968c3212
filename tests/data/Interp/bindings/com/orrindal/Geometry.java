package com.orrindal;

// Plane geometry for scripts; no receiver. The one-slot parameter of distanceFrom stands between the two
// points as the first radius does in interCircCirc, and is not read.
public class Geometry {
    public static native Line2d interCircCirc(Point2d a0, float a1, Point2d a2, float a3);
    public static native float distanceFrom(Point2d a0, int a1, Point2d a2);
}
