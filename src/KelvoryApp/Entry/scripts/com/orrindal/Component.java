package com.orrindal;

// A loaded component (its handle first): its content node.
public class Component {
    public static native int getContentNode(int component);
}
