package com.orrindal;

// A line node (its handle first): its two points.
public class VisualLine {
    public static native void setPt1(int visualLine, Point2d point);
    public static native void setPt2(int visualLine, Point2d point);
    public static native Point2d getPt1(int visualLine);
    public static native Point2d getPt2(int visualLine);
}
