package com.orrindal;

// A user-interface component seen as an actor (a node handle first): its size, rectangle, visibility,
// flipping, sealing and focus.
public class Actor {
    public static native void setSize(int actor, int width, int height);
    public static native void setFocus(int actor);
    public static native void show(int actor, boolean visible);
    public static native int setFlip(int actor, int flags);
    public static native Rect getRect(int actor);
    public static native Rect getCanvasRect(int actor);
    public static native void setRect(int actor, Rect rect);
    public static native void freeze(int actor);
    public static native void thaw(int actor);
    public static native boolean _isSealed(int actor);
    public static native void _setSealed(int actor, boolean sealed);
    public static native void _updateRegistrationPoint(int actor);
}
