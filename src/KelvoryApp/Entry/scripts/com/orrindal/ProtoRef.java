package com.orrindal;

// A prototype reference (its handle first): the asset bag, key and sub-key it shows.
public class ProtoRef {
    public static native void setProperties(int protoRef, String bag, String key);
    public static native void setProperties2(int protoRef, String project, String bag, String key);
    public static native void setSubkey(int protoRef, String subkey);
    public static native String getSubkey(int protoRef);
    public static native String getAssetBagName(int protoRef);
    public static native String getProjectName(int protoRef);
    public static native String getKey(int protoRef);
    public static native int getExtRefNode(int protoRef);
    public static native boolean _reacquireComponent(int protoRef);
}
