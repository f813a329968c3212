package kex.lang;

// Floats as text and back.
public class Float {
    public static native String toString(float value);
    public static native float valueOf(String text);
}
