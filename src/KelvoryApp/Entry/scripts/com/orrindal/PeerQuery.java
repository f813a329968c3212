package com.orrindal;

// Queries of the peers on the local network (a query handle first).
public class PeerQuery {
    public static native int create();
    public static native void finalize(int queryHandle);
    public static native void query(int queryHandle);
    public static native void setDefaultGroup(String group);
    public static native String getDefaultGroup();
}
