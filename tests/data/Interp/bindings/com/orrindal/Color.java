package com.orrindal;

// A value object the host fills by field name, with its text form ("r,g,b,a").
public class Color {
    public int r;
    public int g;
    public int b;
    public int a;

    public native String toString();
    public static native Color valueOf(String a0);
}
