package kex.lang;

// Integers as text and back.
public class Integer {
    public static native String toString(int value);
    public static native int valueOf(String text);
}
