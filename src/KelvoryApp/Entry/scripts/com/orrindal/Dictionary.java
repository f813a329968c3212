package com.orrindal;

// A dictionary of values the system holds, by its handle.
public class Dictionary {
    public static native int getVariant(int dictionary, String key, boolean create);
}
