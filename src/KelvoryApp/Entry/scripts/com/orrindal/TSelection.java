package com.orrindal;

// A range of characters of a text field: from m_startx up to m_stopx.
public class TSelection {
    public int m_startx;
    public int m_stopx;

    public TSelection() {}
}
