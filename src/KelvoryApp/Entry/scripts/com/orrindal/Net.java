package com.orrindal;

// Network helpers: whether the network is up, enciphering and escaping texts.
public class Net {
    public static native boolean ready();
    public static native String encrypt(String text, boolean escape);
    public static native String escapeURL(String text);
    public static native String unescapeURL(String text);
}
