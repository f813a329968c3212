package com.orrindal;

// A dictionary of tagged values the system holds.
public class Dictionary {
    public static native int Create();
    public static native void Release(int d);
    public static native int getVariant(int d, String key, boolean create);
    public static native String[] getKeys(int d);
    public static native DictionaryValueType[] getValues(int d);
    public static native void erase(int d, String key);
    public static native int clone(int d);
    public static native void setString(int d, String key, String text);
    public static native void setVariant(int d, String key, int v);
    public static native boolean hasKey(int d, String key);
}
