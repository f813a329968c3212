package com.orrindal;

// The host methods of Joint scripts call; the first argument is the handle of the object the call acts on.
public class Joint {
    public static native Point2d getLocation(int a0);
    public static native void setLocation(int a0, int a1, int a2);
    public static native void setRotation(int a0, float a1);
    public static native float getRotation(int a0);
    public static native int getX(int a0);
    public static native int getY(int a0);
    public static native void setScale(int a0, float a1);
    public static native Point2d _getLocation(int a0);
    public static native void _setLocation(int a0, float a1, float a2);
    public static native float _getRotation(int a0);
    public static native void _setRotation(int a0, float a1);
    public static native Point2d _getScale(int a0);
    public static native void _setScale(int a0, float a1, float a2);
}
