package com.orrindal;

// A timeline (its handle first): markers and lip-sync.
public class Timeline {
    public static native void pause(int timeline);
    public static native void resume(int timeline);
    public static native int getTotalTime(int timeline);
    public static native void addLipSyncConnections(int timeline, int sequence, int actor);
    public static native int _getNumMarkers(int timeline);
    public static native boolean _setMarker(int timeline, timelineMarker notRead);
    public static native boolean _getMarker(int timeline, timelineMarker notRead);
    public static native boolean _addMarker(int timeline, timelineMarker notRead);
}
