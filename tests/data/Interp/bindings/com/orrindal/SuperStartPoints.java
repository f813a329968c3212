package com.orrindal;

// The start points of a graph, as Supervisor.GetStartPoints fills them.
public class SuperStartPoints {
    public int m_deferred;
    public String[] m_startPoints;
    public String[] m_graphs;
    public String[] m_activities;

    public SuperStartPoints() {}
}
