package com.orrindal;

// The start points, child graphs and activities of a curriculum graph (Supervisor.GetStartPoints).
public class SuperStartPoints {
    public int m_deferred;
    public String[] m_startPoints;
    public String[] m_graphs;
    public String[] m_activities;

    public SuperStartPoints() {}
}
