package com.orrindal;

// A dictionary of values the system holds, by its handle.
public class Dictionary {
    public static native int Create();
    public static native void Release(int dictionary);
    public static native int getVariant(int dictionary, String key, boolean create);
    public static native String[] getKeys(int dictionary);
    public static native DictionaryValueType[] getValues(int dictionary);
    public static native void erase(int d, String key);
    public static native int clone(int dictionary);
    public static native void setString(int d, String key, String text);
    public static native void setVariant(int d, String key, int v);
    public static native boolean hasKey(int d, String key);
}
