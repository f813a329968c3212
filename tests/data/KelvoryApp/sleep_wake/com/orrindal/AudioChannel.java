package com.orrindal;

// The host methods on one channel of the audio engine the lesson's scripts call (parameter 4: playing).
public class AudioChannel {
    public static native float _getParameter(int channel, int id);
}
