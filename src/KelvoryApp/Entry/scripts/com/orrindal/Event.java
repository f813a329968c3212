package com.orrindal;

// An input event handed to a script method (its handle first): its kind, keys, pointer and the node it
// concerns.
public class Event {
    public static native int getMouseX(int handle);
    public static native int getMouseY(int handle);
    public static native boolean isMouseDown(int handle);
    public static native void captureMouse(boolean capture);
    public static native boolean isClickKey(int handle);
    public static native boolean isKeyPressed(int handle, int key);
    public static native int getEventType(int handle);
    public static native boolean isKeyDownARepeat(int handle);
    public static native int getTimestamp(int handle);
    public static native int getButton(int handle);
    public static native int getButtonModifiers(int handle);
    public static native boolean isClickKeyPressed(int handle);
    public static native boolean isShiftDown(int handle);
    public static native boolean isControlDown(int handle);
    public static native boolean isAltDown(int handle);
    public static native boolean isHWEvent(int handle);
    public static native void setHWEvent(int handle, boolean value);
    public static native int getEventSubType(int handle);
}
