package com.orrindal;

// The words of a spoken track between two times, with their times, speaker and accent.
public class SubtitleData {
    public String m_speaker;
    public String m_accent;
    public int m_numWords;
    public int[] m_startTimes;
    public int[] m_endTimes;
    public String[] m_words;

    public SubtitleData() {}
}
