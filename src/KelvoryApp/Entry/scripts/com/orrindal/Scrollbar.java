package com.orrindal;

// A scroll bar (its handle first): its range, value and steps, as floats.
public class Scrollbar {
    public static native void setMinMax(int scrollbar, float minimum, float maximum);
    public static native float getMin(int scrollbar);
    public static native float getMax(int scrollbar);
    public static native void setValue(int scrollbar, float value);
    public static native float getValue(int scrollbar);
    public static native void setUnitInc(int scrollbar, float increment);
    public static native float getUnitInc(int scrollbar);
    public static native void setPageInc(int scrollbar, float increment);
    public static native float getPageInc(int scrollbar);
}
