package com.orrindal;

// A value object the host fills by field name: a range of characters.
public class TSelection {
    public int m_startx;
    public int m_stopx;
}
