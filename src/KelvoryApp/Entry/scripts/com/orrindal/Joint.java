package com.orrindal;

// A node's joint transform (its handle first): location, rotation and scale.
public class Joint {
    public static native Point2d getLocation(int joint);
    public static native void setLocation(int joint, int x, int y);
    public static native void setRotation(int joint, float angle);
    public static native float getRotation(int joint);
    public static native int getX(int joint);
    public static native int getY(int joint);
    public static native void setScale(int joint, float factor);
    public static native Point2d _getLocation(int joint);
    public static native void _setLocation(int joint, float x, float y);
    public static native float _getRotation(int joint);
    public static native void _setRotation(int joint, float angle);
    public static native Point2d _getScale(int joint);
    public static native void _setScale(int joint, float x, float y);
}
