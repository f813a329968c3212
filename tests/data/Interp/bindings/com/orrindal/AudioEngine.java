package com.orrindal;

// The runtime's audio engine: the microphone, recording onto a channel, the pool of channels, whole tracks.
public class AudioEngine {
    public static native boolean _hasMicrophone();
    public static native boolean _isRecording();
    public static native int _startRecording(int channel);
    public static native int _stopRecording(int channel);
    public static native int _acquireMicrophoneDataSource();
    public static native int _releaseMicrophoneDataSource();
    public static native int _getNumAudioChannels();
    public static native int _getAudioChannel(int index);
    public static native int _getAvailableAudioChannel();
    public static native int _releaseAudioChannel(int channel);
    public static native int _play(int track);
    public static native int _getOutputSampleRate();
}
