package com.orrindal;

// Calendar arithmetic on date arrays: years since 1900, month 0-11, day, hour, minute, second (local time).
public class Date {
    public static native int[] now();
    public static native int compare(int[] a, int[] b);
    public static native int daysLater(int[] a, int[] b);
    public static native String toString(int[] date, String format);
    public static native int getWeekDay(int[] date);
    public static native int daysInMonth(int year, int month);
    public static native int getTime(int[] date);
}
