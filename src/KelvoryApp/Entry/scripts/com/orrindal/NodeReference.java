package com.orrindal;

// A node reference (its handle first): what it refers to.
public class NodeReference {
    public static native void setProperties(int nodeReference, String project, String bag, String key);
}
