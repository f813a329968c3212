package kex.lang;

// Booleans as text.
public class Boolean {
    public static native String toString(boolean value);
}
