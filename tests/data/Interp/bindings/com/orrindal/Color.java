package com.orrindal;

// A value object the host fills by field name.
public class Color {
    public int r;
    public int g;
    public int b;
    public int a;
}
