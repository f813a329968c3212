package com.orrindal;

// A dictionary of values the system holds, by its handle.
public class Dictionary {
    public static native int Create();
    public static native void Release(int dictionary);
    public static native int getVariant(int dictionary, String key, boolean create);
    public static native String[] getKeys(int dictionary);
    public static native DictionaryValueType[] getValues(int dictionary);
    public static native void erase(int dictionary, int key);
    public static native int clone(int dictionary);
    public static native void setString(int dictionary, int key, String text);
    public static native void setVariant(int dictionary, int key, int variant);
    public static native boolean hasKey(int dictionary, int key);
}
