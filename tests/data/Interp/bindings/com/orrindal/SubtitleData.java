package com.orrindal;

// A value object the host fills by field name.
public class SubtitleData {
    public String m_speaker;
    public String m_accent;
    public int m_numWords;
    public int[] m_startTimes;
    public int[] m_endTimes;
    public String[] m_words;
}
