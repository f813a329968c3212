package com.orrindal;

// The host methods on audio tracks that the scripts call; the first argument is the track node.
public class AudioTrack {
    public static native void play(int track);
}
