package com.orrindal;

// The host methods of Timeline scripts call; the first argument is the handle of the object the call acts on.
public class Timeline {
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native int getTotalTime(int a0);
    public static native void addLipSyncConnections(int a0, int a1, int a2);
    public static native int _getNumMarkers(int a0);
    public static native boolean _setMarker(int a0, timelineMarker a1);
    public static native boolean _getMarker(int a0, timelineMarker a1);
    public static native boolean _addMarker(int a0, timelineMarker a1);
}
