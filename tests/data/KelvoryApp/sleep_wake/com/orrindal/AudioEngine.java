package com.orrindal;

// The host methods on the audio engine's pool of channels the lesson's scripts call.
public class AudioEngine {
    public static native int _getNumAudioChannels();
    public static native int _getAudioChannel(int index);
}
