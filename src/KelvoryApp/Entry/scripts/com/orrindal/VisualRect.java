package com.orrindal;

// Any node with a rectangle (its handle first): its place, size and rectangle.
public class VisualRect {
    public static native void setLocation(int visualRect, float x, float y);
    public static native Point2d getLocation(int visualRect);
    public static native float getX(int visualRect);
    public static native float getY(int visualRect);
    public static native void setRect(int visualRect, Rect rectangle);
    public static native Rect getRect(int visualRect);
    public static native void setSize(int visualRect, float width, float height);
    public static native void setSizeOps(int visualRect, int horizontal, int vertical);
}
