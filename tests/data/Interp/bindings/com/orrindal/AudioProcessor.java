package com.orrindal;

// One audio processor (or a channel's entry for one), held by its handle.
public class AudioProcessor {
    public static native String _getType(int processor);
    public static native float _getParameterAsFloat(int processor, int id);
    public static native float _setParameterAsFloat(int processor, int id, float value);
    public static native String _getParameterAsString(int processor, int id);
    public static native String _setParameterAsString(int processor, int id, String value);
    public static native boolean _getEnabled(int processor);
    public static native boolean _setEnabled(int processor, boolean enable);
    public static native boolean _registerForNotifications(int processor, int listener, String method);
    public static native boolean _unregisterForNotifications(int processor, int listener, String method);
}
