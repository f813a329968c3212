package com.orrindal;

// A value object the host fills by field name.
public class TexturedPoint {
    public float x;
    public float y;
    public float z;
    public float u;
    public float v;
}
