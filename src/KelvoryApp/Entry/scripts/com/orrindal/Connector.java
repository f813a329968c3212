package com.orrindal;

// A connector node (its handle first): the nodes it joins.
public class Connector {
    public static native void _addConnection(int node, String fromNode, String fromPin, String toNode,
                                             String toPin);
    public static native void _removeConnection(int node, int index);
    public static native void _removeAllConnections(int node);
    public static native int _getNumConnections(int node);
    public static native Connection _getConnection(int node, int index);
    public static native void _addConnectionObj(int node, Connection value);
}
