package com.orrindal;

// The processor that writes its channel's samples to a WAV file.
public class AudioFileWriterAP {
    public static native int _abortWriting(int processor);
}
