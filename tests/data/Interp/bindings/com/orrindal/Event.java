package com.orrindal;

// An input event lent to a script for one call, held by its handle.
public class Event {
    public static native int getMouseX(int event);
    public static native int getMouseY(int event);
    public static native boolean isMouseDown(int event);
    public static native void captureMouse(boolean capture);
    public static native boolean isClickKey(int event);
    public static native boolean isKeyPressed(int event, int key);
    public static native int getEventType(int event);
    public static native boolean isKeyDownARepeat(int event);
    public static native int getTimestamp(int event);
    public static native int getButton(int event);
    public static native int getButtonModifiers(int event);
    public static native boolean isClickKeyPressed(int event);
    public static native boolean isShiftDown(int event);
    public static native boolean isControlDown(int event);
    public static native boolean isAltDown(int event);
    public static native boolean isHWEvent(int event);
    public static native void setHWEvent(int event, boolean value);
    public static native int getEventSubType(int event);
}
