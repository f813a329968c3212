package com.orrindal;

// A colour as scripts hold one: red, green, blue and alpha, 0 to 255.
public class Color {
    public int r;
    public int g;
    public int b;
    public int a;

    public Color() {}

    public native String toString();
    public static native Color valueOf(String text);
}
