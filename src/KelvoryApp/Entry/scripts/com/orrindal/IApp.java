package com.orrindal;

// The application object: its login controller, and the start of the learner's curriculum after a login.
public class IApp {
    public static native int getUserLogin();
    public static native boolean postLogin(int first, int second);
    public static native boolean needsConfiguration();
}
