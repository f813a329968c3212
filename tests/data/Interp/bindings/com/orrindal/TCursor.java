package com.orrindal;

// A value object the host fills by field name: a text position (character index, second coordinate).
public class TCursor {
    public int x;
    public int y;
}
