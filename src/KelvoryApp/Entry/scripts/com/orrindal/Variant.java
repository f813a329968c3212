package com.orrindal;

// A value the system holds (a cell of the learner's data, a message's value), by its handle.
public class Variant {
    public static native String toString(int value);
    public static native int toInt(int value);
    public static native int toDictionary(int value);
    public static native void setString(int value, String text);
    public static native void setInt(int value, int number);
}
