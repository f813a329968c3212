package com.orrindal;

// An audio processor of a channel (its handle first): its kind, parameters, switch and listeners for its
// results.
public class AudioProcessor {
    public static native String _getType(int audioProcessor);
    public static native float _getParameterAsFloat(int audioProcessor, int id);
    public static native float _setParameterAsFloat(int audioProcessor, int id, float value);
    public static native String _getParameterAsString(int audioProcessor, int id);
    public static native String _setParameterAsString(int audioProcessor, int id, String value);
    public static native boolean _getEnabled(int audioProcessor);
    public static native boolean _setEnabled(int audioProcessor, boolean flag);
    public static native boolean _registerForNotifications(int audioProcessor, int listenerHandle,
        String method);
    public static native boolean _unregisterForNotifications(int audioProcessor, int listenerHandle,
        String method);
}
