package com.orrindal;

// The host methods of Actor scripts call; the first argument is the handle of the object the call acts on.
public class Actor {
    public static native void setSize(int a0, int a1, int a2);
    public static native void setFocus(int a0);
    public static native void show(int a0, boolean a1);
    public static native int setFlip(int a0, int a1);
    public static native Rect getRect(int a0);
    public static native Rect getCanvasRect(int a0);
    public static native void setRect(int a0, Rect a1);
    public static native void freeze(int a0);
    public static native void thaw(int a0);
    public static native boolean _isSealed(int a0);
    public static native void _setSealed(int a0, boolean a1);
    public static native void _updateRegistrationPoint(int a0);
}
