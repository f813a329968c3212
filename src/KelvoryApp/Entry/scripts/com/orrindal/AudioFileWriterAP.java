package com.orrindal;

// A processor that writes the sound of its channel to a file (its handle first).
public class AudioFileWriterAP {
    public static native int _abortWriting(int processorHandleOfAWriter);
}
