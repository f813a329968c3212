package com.orrindal;

// The host methods of the system the lesson's scripts call.
public class Sys {
    public static native int getTime();
    public static native void downloadScene(Object listener, String scene);
    public static native void println(String text);
}
