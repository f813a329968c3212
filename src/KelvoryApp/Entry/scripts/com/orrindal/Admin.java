package com.orrindal;

// The shared login client's learner values: avatar, login count, log upload and the server's time.
public class Admin {
    public static native void getAvatar(int[] array);
    public static native void setAvatar(int[] array);
    public static native int loginCount();
    public static native int recordLog(String name, int number);
    public static native int[] serverTimeComponents();
}
