package com.orrindal;

// A dictionary of values the system holds, by its handle.
public class Dictionary {
    public static native int Create();
    public static native void Release(int d);
    public static native int getVariant(int dictionary, String key, boolean create);
    public static native String[] getKeys(int d);
    public static native DictionaryValueType[] getValues(int d);
    public static native void erase(int d, int key);
    public static native int clone(int d);
    public static native void setString(int d, int key, String arg2);
    public static native void setVariant(int d, int key, int v);
    public static native boolean hasKey(int d, int key);
}
