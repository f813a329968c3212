package com.orrindal;

// The host methods of ProtoRef scripts call; the first argument is the handle of the object the call acts on.
public class ProtoRef {
    public static native void setProperties(int a0, String a1, String a2);
    public static native void setProperties2(int a0, String a1, String a2, String a3);
    public static native void setSubkey(int a0, String a1);
    public static native String getSubkey(int a0);
    public static native String getAssetBagName(int a0);
    public static native String getProjectName(int a0);
    public static native String getKey(int a0);
    public static native int getExtRefNode(int a0);
    public static native boolean _reacquireComponent(int a0);
}
