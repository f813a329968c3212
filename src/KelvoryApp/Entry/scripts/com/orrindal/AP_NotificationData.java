package com.orrindal;

// One result of an audio processor: the channel count, the values and the processor's handle.
public class AP_NotificationData {
    public int m_numChannels;
    public float[] m_data;
    public int m_audioProcessorPtr;

    public AP_NotificationData() {}
}
