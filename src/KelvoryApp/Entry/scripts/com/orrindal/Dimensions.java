package com.orrindal;

// A size: float w, h.
public class Dimensions {
    public float w;
    public float h;

    public Dimensions() {}
}
