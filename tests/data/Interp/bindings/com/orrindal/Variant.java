package com.orrindal;

// A tagged value the system holds; scripts keep its resource handle.
public class Variant {
    public int m_handle;
    // The same handle under the name the learner data and event log natives read.
    public int m_resource;

    public Variant() { m_handle = Create(); m_resource = m_handle; }
    public Variant(int handle) { m_handle = handle; m_resource = handle; }

    public static native String toString(int v);
    public static native int toInt(int v);
    public static native boolean toBoolean(int v);
    public static native float toFloat(int v);
    public static native double toDouble(int v);
    public static native int toDictionary(int v);
    public static native int[] toDate(int v);
    public static native int toVArray(int v);
    public static native void clear(int v);
    public static native void setString(int v, String text);
    public static native void setInt(int v, int value);
    public static native void setBoolean(int v, boolean value);
    public static native void setFloat(int v, float value);
    public static native void setDouble(int v, double value);
    public static native void setDictionary(int v, int d);
    public static native void setDate(int v, int year, int month, int day, int hour, int minute, int second);
    public static native void setVariant(int v, int w);
    public static native void setReference(int v, Object object);
    public static native boolean isNull(int v);
    public static native int compare(int v, int w);
    public static native int Create();
    public static native void Release(int v);
}
