package com.orrindal;

// A value the system holds (a cell of the learner's data, a message's value), by its handle; a Variant made
// with no handle makes a new, empty value.
public class Variant {
    public int m_resource;

    public Variant() { m_resource = Create(); }
    public Variant(int resource) { m_resource = resource; }

    public static native String toString(int value);
    public static native int toInt(int value);
    public static native boolean toBoolean(int variant);
    public static native float toFloat(int variant);
    public static native double toDouble(int variant);
    public static native int toDictionary(int value);
    public static native int[] toDate(int variant);
    public static native int toVArray(int variant);
    public static native void clear(int variant);
    public static native void setString(int value, String text);
    public static native void setInt(int value, int number);
    public static native void setBoolean(int variant, boolean flag);
    public static native void setFloat(int variant, float number);
    public static native void setDouble(int variant, double number);
    public static native void setDictionary(int variant, int dictionary);
    public static native void setDate(int value, int year, int month, int day, int hour, int minute,
        int second);
    public static native void setVariant(int variant, int other);
    public static native void setReference(int variant, Object object);
    public static native boolean isNull(int variant);
    public static native int compare(int variant, int other);
    public static native int Create();
    public static native void Release(int variant);
}
