package com.orrindal;

// The host methods of Timeline2 scripts call; the first argument is the handle of the object the call acts on.
public class Timeline2 {
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native int getTotalTime(int a0);
    public static native int _getNumMarkers(int a0);
    public static native boolean _setTimeMarkers(int a0, timelineMarker[] a1);
    public static native boolean _setMarker(int a0, timelineMarker a1);
    public static native boolean _getMarker(int a0, timelineMarker a1);
    public static native boolean _addMarker(int a0, timelineMarker a1);
    public static native boolean _addController(int a0, int a1, String a2);
    public static native boolean _addControllerPath(int a0, String a1);
    public static native int _addAudioController(int a0, String a1);
    public static native boolean _addEventPropCh(int a0, Object a1);
    public static native boolean _addEventInterp(int a0, Object a1);
    public static native int _addEventAudio(int a0, int a1, String a2, int a3);
    public static native int _addPinConnection(int a0, String a1, String a2, int a3, int a4);
}
