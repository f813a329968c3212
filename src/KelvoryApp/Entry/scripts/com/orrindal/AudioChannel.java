package com.orrindal;

// A channel of the audio engine (its handle first): parameters and the chain of audio processors that run on
// it.
public class AudioChannel {
    public static native float _getParameter(int audioChannel, int id);
    public static native float _setParameter(int audioChannel, int id, float value);
    public static native int _getChannelId(int audioChannel);
    public static native int _getNumAudioProcessors(int audioChannel);
    public static native int _getAudioProcessor(int audioChannel, int index);
    public static native int _insertAudioProcessor(int audioChannel, int processorHandle);
    public static native int _removeAudioProcessor(int audioChannel, int processorHandle);
    public static native boolean _setAudioProcessorAutoDispose(int audioChannel, boolean flag);
    public static native boolean _getAudioProcessorAutoDispose(int audioChannel);
    public static native int _insertAudioProcessor_Resampler(int audioChannel, int output);
    public static native int _insertAudioProcessor_Tremolo(int audioChannel, float rate);
    public static native int _insertAudioProcessor_Fuzz(int audioChannel, float threshold, float gain);
    public static native int _insertAudioProcessor_PeakRMS(int audioChannel);
    public static native int _insertAudioProcessor_Writer(int audioChannel, String file, boolean close);
    public static native void _removeAllAudioProcessors(int audioChannel);
    public static native int _hasAudioProcessorReturnData(int audioChannel);
    public static native boolean _getNextAudioProcessorReturnData(int channel, AP_NotificationData data);
}
