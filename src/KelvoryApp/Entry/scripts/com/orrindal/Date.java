package com.orrindal;

// Dates as arrays of their fields: the current date, comparisons, differences and texts.
public class Date {
    public static native int[] now();
    public static native int compare(int[] dateArrayA, int[] dateArrayB);
    public static native int daysLater(int[] dateArrayA, int[] dateArrayB);
    public static native String toString(int[] dateArray, String format);
    public static native int getWeekDay(int[] dateArray);
    public static native int daysInMonth(int years, int month);
    public static native int getTime(int[] dateArray);
}
