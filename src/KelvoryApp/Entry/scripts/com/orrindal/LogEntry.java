package com.orrindal;

// Entries of the learner's log: the events and answers an activity records.
public class LogEntry {
    public static native void superLog(String eventTypeName, String entryName, Variant data);
    public static native int[] getStartTimeForCurrentLog();
    public static native String getCurrentLogName();
    public static native boolean CurrentLogScoring();
    public static native String CurrentLogCategory();
    public static native int CurrentLogDifficulty();
    public static native void Customize(String category, String name, int nameMode, int scoreMode);
    public static native void ClearCustomization();
    public static native void CustomizeName(String name, int nameMode);
    public static native void CustomizeCategory(String category);
    public static native void CustomizeScore(int scoreMode);
}
