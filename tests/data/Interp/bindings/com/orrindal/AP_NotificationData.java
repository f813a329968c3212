package com.orrindal;

// One result of an audio processor: the channel count, the values and the handle of the channel's entry.
public class AP_NotificationData {
    public int m_numChannels;
    public float[] m_data;
    public int m_audioProcessorPtr;
}
