package com.orrindal;

// A position in a text field: the character index x and the row y.
public class TCursor {
    public int x;
    public int y;

    public TCursor() {}
}
