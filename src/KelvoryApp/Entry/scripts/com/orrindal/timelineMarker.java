package com.orrindal;

// A marker of a timeline: name, time, comment and colour.
public class timelineMarker {
    public String name;
    public int time;
    public String comment;
    public int color;

    public timelineMarker() {}
}
