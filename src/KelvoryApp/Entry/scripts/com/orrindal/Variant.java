package com.orrindal;

// A value the system holds (a cell of the learner's data, a message's value), by its handle.
public class Variant {
    public int m_resource;

    public Variant() {}
    public Variant(int resource) { m_resource = resource; }

    public static native String toString(int value);
    public static native int toInt(int value);
    public static native boolean toBoolean(int v);
    public static native float toFloat(int v);
    public static native double toDouble(int v);
    public static native int toDictionary(int value);
    public static native int[] toDate(int v);
    public static native int toVArray(int v);
    public static native void clear(int v);
    public static native void setString(int value, String text);
    public static native void setInt(int value, int number);
    public static native void setBoolean(int v, boolean arg1);
    public static native void setFloat(int v, float arg1);
    public static native void setDouble(int v, double arg1);
    public static native void setDictionary(int v, int d);
    public static native void setDate(int value, int year, int month, int day, int hour, int minute, int second);
    public static native void setVariant(int v, int w);
    public static native void setReference(int v, Object object);
    public static native boolean isNull(int v);
    public static native int compare(int v, int w);
    public static native int Create();
    public static native void Release(int v);
}
