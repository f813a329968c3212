package com.orrindal;

// The host methods of AudioTrack scripts call; the first argument is the handle of the object the call acts on.
public class AudioTrack {
    public static native void setVoiceSpeed(int a0, int a1);
    public static native void setActor(int a0, int a1);
    public static native void play(int a0);
    public static native void stop(int a0);
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native void setVolume(int a0, int a1);
    public static native void setPan(int a0, int a1);
    public static native void setFrequency(int a0, int a1);
    public static native int getVolume(int a0);
    public static native int getPan(int a0);
    public static native int getFrequency(int a0);
    public static native int getTotalTime(int a0);
    public static native void playChunk(int a0, int a1, int a2);
    public static native void setStartTime(int a0, int a1);
    public static native void setEndTime(int a0, int a1);
    public static native int getStartTime(int a0);
    public static native int getEndTime(int a0);
    public static native void setSilenceStartTime(int a0, int a1);
    public static native void setSilenceEndTime(int a0, int a1);
    public static native int getSilenceStartTime(int a0);
    public static native int getSilenceEndTime(int a0);
    public static native int _getCurrentPhoneme(int a0);
    public static native int _getNumberOfPhonemes(int a0);
    public static native boolean _getPhonemeAtIndex(int a0, int a1, Object a2);
    public static native boolean _getPhonemeAtTime(int a0, int a1, Object a2);
    public static native String _getCurrentWord(int a0);
    public static native int _getNumberOfWords(int a0);
    public static native boolean _getWordAtIndex(int a0, int a1, Object a2);
    public static native boolean _getWordAtTime(int a0, int a1, Object a2);
    public static native String mapPhonemeToViseme(int a0);
}
