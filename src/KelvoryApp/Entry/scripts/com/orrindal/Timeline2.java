package com.orrindal;

// A timeline of the second kind (its handle first): markers, controllers, events and pin connections.
public class Timeline2 {
    public static native void pause(int timeline2);
    public static native void resume(int timeline2);
    public static native int getTotalTime(int timeline2);
    public static native int _getNumMarkers(int timeline2);
    public static native boolean _setTimeMarkers(int timeline2, timelineMarker[] notRead);
    public static native boolean _setMarker(int timeline2, timelineMarker notRead);
    public static native boolean _getMarker(int timeline2, timelineMarker notRead);
    public static native boolean _addMarker(int timeline2, timelineMarker notRead);
    public static native boolean _addController(int timeline2, int node, String pin);
    public static native boolean _addControllerPath(int timeline2, String path);
    public static native int _addAudioController(int timeline2, String name);
    public static native boolean _addEventPropCh(int timeline2, Object event);
    public static native boolean _addEventInterp(int timeline2, Object event);
    public static native int _addEventAudio(int timeline2, int track, String path, int start);
    public static native int _addPinConnection(int timeline2, String fromPath, String toPath, int start,
        int end);
}
