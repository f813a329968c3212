package kex.lang;

// Doubles as text and back.
public class Double {
    public static native String toString(double value);
    public static native double valueOf(String text);
}
