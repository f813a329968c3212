package com.orrindal;

// The learner event log's current record and its customisation.
public class LogEntry {
    public static native void superLog(String type, String name, Variant data);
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
