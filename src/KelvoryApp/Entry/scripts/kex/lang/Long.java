package kex.lang;

// Longs as text and back.
public class Long {
    public static native String toString(long value);
    public static native long valueOf(String text);
}
