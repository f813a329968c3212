package com.orrindal;

// A path factory node (its handle first): the points of its path, their times and its pin connections.
public class FactoryPath2d {
    public static native void pause(int factoryPath2d);
    public static native void resume(int factoryPath2d);
    public static native boolean isPaused(int factoryPath2d);
    public static native Point2d getPt(int factoryPath2d, int index);
    public static native int getX(int factoryPath2d, int index);
    public static native int getY(int factoryPath2d, int index);
    public static native float getXf(int factoryPath2d, int index);
    public static native float getYf(int factoryPath2d, int index);
    public static native int getNumSegments(int factoryPath2d);
    public static native int getNumPathSegments(int factoryPath2d);
    public static native int getNumPoints(int factoryPath2d);
    public static native void setXY(int factoryPath2d, int index, float x, float y);
    public static native void setXYDuration(int factoryPath2d, int index, float x, float y, float seconds);
    public static native void setSegmentDuration(int factoryPath2d, int segment, float seconds);
    public static native float getSegmentDuration(int factoryPath2d, int segment);
    public static native void setStopAtPathPoint(int factoryPath2d, boolean flag);
    public static native boolean getStopAtPathPoint(int factoryPath2d);
    public static native void setDuration(int factoryPath2d, float seconds);
    public static native float getDuration(int factoryPath2d);
    public static native Point2d getCurrentValue(int factoryPath2d);
    public static native float getCurrentTime(int factoryPath2d);
    public static native void setCurrentTime(int factoryPath2d, float seconds);
    public static native void insertPoint(int factoryPath2d, int index, float x, float y);
    public static native void removePoint(int factoryPath2d, int index);
    public static native void removeAllPoints(int factoryPath2d);
    public static native int getNumConnections(int factoryPath2d);
    public static native Connection getConnection(int factoryPath2d, int index);
    public static native void _addConnectionObj(int factoryPath2d, Object connection);
    public static native void _removeConnection(int factoryPath2d, int index);
    public static native void _removeAllConnections(int factoryPath2d);
}
