package com.orrindal;

// One channel of the audio engine's pool, held by its handle: its parameters, its processors and their results.
public class AudioChannel {
    public static native float _getParameter(int channel, int id);
    public static native float _setParameter(int channel, int id, float value);
    public static native int _getChannelId(int channel);
    public static native int _getNumAudioProcessors(int channel);
    public static native int _getAudioProcessor(int channel, int index);
    public static native int _insertAudioProcessor(int channel, int processor);
    public static native int _removeAudioProcessor(int channel, int processor);
    public static native boolean _setAudioProcessorAutoDispose(int channel, boolean dispose);
    public static native boolean _getAudioProcessorAutoDispose(int channel);
    public static native int _insertAudioProcessor_Resampler(int channel, int outputRate);
    public static native int _insertAudioProcessor_Tremolo(int channel, float rate);
    public static native int _insertAudioProcessor_Fuzz(int channel, float threshold, float gain);
    public static native int _insertAudioProcessor_PeakRMS(int channel);
    public static native int _insertAudioProcessor_Writer(int channel, String fileName, boolean closeOnFinish);
    public static native void _removeAllAudioProcessors(int channel);
    public static native int _hasAudioProcessorReturnData(int channel);
    public static native boolean _getNextAudioProcessorReturnData(int channel, AP_NotificationData data);
}
