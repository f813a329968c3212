package com.orrindal;

// A numeric factory node (its handle first): its value over time and its pin connections.
public class FactoryNumeric {
    public static native void pause(int factoryNumeric);
    public static native void resume(int factoryNumeric);
    public static native boolean isPaused(int factoryNumeric);
    public static native float getStartVal(int factoryNumeric);
    public static native float getEndVal(int factoryNumeric);
    public static native void setStartVal(int factoryNumeric, float value);
    public static native void setEndVal(int factoryNumeric, float value);
    public static native void setDuration(int factoryNumeric, float seconds);
    public static native float getDuration(int factoryNumeric);
    public static native float getCurrentValue(int factoryNumeric);
    public static native float getCurrentTime(int factoryNumeric);
    public static native void addConnection(int factoryNumeric, String fromNode, String fromPin,
                                            String toNode, String toPin);
    public static native void addConnection2(int factoryNumeric, String fromNode, String fromPin,
                                             String toNode, String toPin, float scale, float offset,
                                             String expression, int flags);
    public static native void removeAllConnections(int factoryNumeric);
    public static native int getNumConnections(int factoryNumeric);
    public static native Connection getConnection(int factoryNumeric, int index);
    public static native void _addConnectionObj(int factoryNumeric, Object connection);
    public static native void _removeConnection(int factoryNumeric, int index);
}
