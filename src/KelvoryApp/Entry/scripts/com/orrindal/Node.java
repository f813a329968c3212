package com.orrindal;

// The host methods on scene nodes that the program's scripts call; the first argument is the node.
public class Node {
    public static native void setProp(int node, String property, String value);
}
