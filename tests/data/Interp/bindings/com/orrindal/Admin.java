package com.orrindal;

// The shared login client of the server.
public class Admin {
    public static native void getAvatar(int[] values);
    public static native void setAvatar(int[] values);
    public static native int loginCount();
    public static native int recordLog(String name, int number);
    public static native int[] serverTimeComponents();
}
