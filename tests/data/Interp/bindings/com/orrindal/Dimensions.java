package com.orrindal;

// A value object the host fills by field name.
public class Dimensions {
    public float w;
    public float h;
}
