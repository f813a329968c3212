package com.orrindal;

// The host methods of numeric factory scripts; the first argument is the handle of the node.
public class FactoryNumeric {
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native boolean isPaused(int a0);
    public static native float getStartVal(int a0);
    public static native float getEndVal(int a0);
    public static native void setStartVal(int a0, float a1);
    public static native void setEndVal(int a0, float a1);
    public static native void setDuration(int a0, float a1);
    public static native float getDuration(int a0);
    public static native float getCurrentValue(int a0);
    public static native float getCurrentTime(int a0);
    public static native void addConnection(int a0, String a1, String a2, String a3, String a4);
    public static native void addConnection2(int a0, String a1, String a2, String a3, String a4, float a5,
                                             float a6, String a7, int a8);
    public static native void removeAllConnections(int a0);
    public static native int getNumConnections(int a0);
    public static native Connection getConnection(int a0, int a1);
    public static native void _addConnectionObj(int a0, Object a1);
    public static native void _removeConnection(int a0, int a1);
}
