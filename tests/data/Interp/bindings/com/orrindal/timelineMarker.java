package com.orrindal;

// A value object the host fills by field name.
public class timelineMarker {
    public String name;
    public int time;
    public String comment;
    public int color;
}
