package com.orrindal;

// The host methods on audio tracks that the scripts call; the first argument is the track node.
public class AudioTrack {
    public static native void setVoiceSpeed(int audioTrack, int notRead);
    public static native void setActor(int audioTrack, int actor);
    public static native void play(int track);
    public static native void stop(int audioTrack);
    public static native void pause(int audioTrack);
    public static native void resume(int audioTrack);
    public static native void setVolume(int audioTrack, int volume);
    public static native void setPan(int audioTrack, int pan);
    public static native void setFrequency(int audioTrack, int hertz);
    public static native int getVolume(int audioTrack);
    public static native int getPan(int audioTrack);
    public static native int getFrequency(int audioTrack);
    public static native int getTotalTime(int audioTrack);
    public static native void playChunk(int audioTrack, int from, int to);
    public static native void setStartTime(int audioTrack, int time);
    public static native void setEndTime(int audioTrack, int time);
    public static native int getStartTime(int audioTrack);
    public static native int getEndTime(int audioTrack);
    public static native void setSilenceStartTime(int audioTrack, int time);
    public static native void setSilenceEndTime(int audioTrack, int time);
    public static native int getSilenceStartTime(int audioTrack);
    public static native int getSilenceEndTime(int audioTrack);
    public static native int _getCurrentPhoneme(int audioTrack);
    public static native int _getNumberOfPhonemes(int audioTrack);
    public static native boolean _getPhonemeAtIndex(int audioTrack, int index, Object target);
    public static native boolean _getPhonemeAtTime(int audioTrack, int time, Object target);
    public static native String _getCurrentWord(int audioTrack);
    public static native int _getNumberOfWords(int audioTrack);
    public static native boolean _getWordAtIndex(int audioTrack, int index, Object target);
    public static native boolean _getWordAtTime(int audioTrack, int time, Object target);
    public static native String mapPhonemeToViseme(int phonemeCode);
}
