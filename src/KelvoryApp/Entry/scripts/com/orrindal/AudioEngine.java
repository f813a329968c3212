package com.orrindal;

// The audio engine: microphone and recording, its pool of channels, playing a track, its output rate.
public class AudioEngine {
    public static native boolean _hasMicrophone();
    public static native boolean _isRecording();
    public static native int _startRecording(int channelHandle);
    public static native int _stopRecording(int channelHandle);
    public static native int _acquireMicrophoneDataSource();
    public static native int _releaseMicrophoneDataSource();
    public static native int _getNumAudioChannels();
    public static native int _getAudioChannel(int index);
    public static native int _getAvailableAudioChannel();
    public static native int _releaseAudioChannel(int channelHandle);
    public static native int _play(int value);
    public static native int _getOutputSampleRate();
}
