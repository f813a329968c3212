package com.orrindal;

// A corner of a textured quad: its place x, y, z and texture coordinates u, v.
public class TexturedPoint {
    public float x;
    public float y;
    public float z;
    public float u;
    public float v;

    public TexturedPoint() {}
}
