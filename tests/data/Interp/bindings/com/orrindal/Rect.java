package com.orrindal;

// A value object the host fills by field name.
public class Rect {
    public float left;
    public float top;
    public float right;
    public float bottom;
}
