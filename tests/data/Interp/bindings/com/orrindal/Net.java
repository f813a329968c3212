package com.orrindal;

// The network's readiness, texts enciphered for the server and URL escapes.
public class Net {
    public static native boolean ready();
    public static native String encrypt(String text, boolean escape);
    public static native String escapeURL(String text);
    public static native String unescapeURL(String text);
}
