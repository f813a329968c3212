package com.orrindal;

// A rectangle: float left, top, right, bottom.
public class Rect {
    public float left;
    public float top;
    public float right;
    public float bottom;

    public Rect() {}
}
