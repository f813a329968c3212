package com.orrindal;

// The application object.
public class IApp {
    public static native int getUserLogin();
    public static native boolean postLogin(int first, int second);
    public static native boolean needsConfiguration();
}
