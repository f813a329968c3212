package kex.lang;

// Characters as text.
public class Character {
    public static native String toString(char value);
}
