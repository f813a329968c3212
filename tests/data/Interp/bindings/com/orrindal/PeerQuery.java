package com.orrindal;

// A query for the local peer groups of the network, held by its handle.
public class PeerQuery {
    public static native int create();
    public static native void finalize(int query);
    public static native void query(int query);
    public static native void setDefaultGroup(String name);
    public static native String getDefaultGroup();
}
