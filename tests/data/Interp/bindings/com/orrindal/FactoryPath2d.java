package com.orrindal;

// The host methods of path factory scripts; the first argument is the handle of the node.
public class FactoryPath2d {
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native boolean isPaused(int a0);
    public static native Point2d getPt(int a0, int a1);
    public static native int getX(int a0, int a1);
    public static native int getY(int a0, int a1);
    public static native float getXf(int a0, int a1);
    public static native float getYf(int a0, int a1);
    public static native int getNumSegments(int a0);
    public static native int getNumPathSegments(int a0);
    public static native int getNumPoints(int a0);
    public static native void setXY(int a0, int a1, float a2, float a3);
    public static native void setXYDuration(int a0, int a1, float a2, float a3, float a4);
    public static native void setSegmentDuration(int a0, int a1, float a2);
    public static native float getSegmentDuration(int a0, int a1);
    public static native void setStopAtPathPoint(int a0, boolean a1);
    public static native boolean getStopAtPathPoint(int a0);
    public static native void setDuration(int a0, float a1);
    public static native float getDuration(int a0);
    public static native Point2d getCurrentValue(int a0);
    public static native float getCurrentTime(int a0);
    public static native void setCurrentTime(int a0, float a1);
    public static native void insertPoint(int a0, int a1, float a2, float a3);
    public static native void removePoint(int a0, int a1);
    public static native void removeAllPoints(int a0);
    public static native int getNumConnections(int a0);
    public static native Connection getConnection(int a0, int a1);
    public static native void _addConnectionObj(int a0, Object a1);
    public static native void _removeConnection(int a0, int a1);
    public static native void _removeAllConnections(int a0);
}
