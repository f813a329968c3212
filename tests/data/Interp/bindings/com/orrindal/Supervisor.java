package com.orrindal;

// The learner's curriculum engine.
public class Supervisor {
    public static native void CompleteCurrentActivity(int uid, boolean downloadFirst);
    public static native String GetCurrentActivityName(int uid);
    public static native String GetDefaultActivityName(int uid);
    public static native String GetCurrentActivityInstanceName(int uid);
    public static native String GetParentActivityName(int uid, int levels);
    public static native int getLoggedInOid();
    public static native int getData(int uid);
    public static native void saveData(int uid);
    public static native void RunDefaultActivity(int uid);
    public static native boolean ExecuteActivity(int uid, String path);
    public static native void SetSavePoint(int uid, String a, String b);
    public static native SuperStartPoints GetStartPoints(int uid, String path, boolean withActivities);
    public static native void LogAssessment(int uid, String name, boolean correct);
    public static native void runPrediction(int uid);
    public static native void DownloadNextActivity(int uid);
    public static native void RunLogoff(int uid);
    public static native void SetInactivityParams(int ignore, int logoff, int shutdown);
    public static native boolean SetStopActivity(int uid, String path, boolean stopBefore);
    public static native boolean ExecuteActivityRange(int uid, String start, String stop, boolean stopBefore);
    public static native String GetCurrentActivityPath(int uid);
    public static native String GetRootActivityName(int uid);
    public static native void beginTransaction(int uid);
    public static native void rollbackTransaction(int uid);
    public static native void commitTransaction(int uid);
    public static native boolean inTransaction(int uid);
    public static native void setRuntimeContext(int uid, int dictionary);
    public static native void mergeRuntimeContextDict(int uid, int dictionary, boolean overwrite);
    public static native boolean mergeRuntimeContext(int uid, String key, int value, boolean overwrite);
    public static native void clearRuntimeContext(int uid);
    public static native int getRuntimeContext(int uid, String key);
    public static native void setDefaultActivityBehavior(int uid, int flags);
    public static native boolean pathExists(int uid, String path);
    public static native int getPubRTFormatVersion();
    public static native void checkPubRTFormatVersion();
    public static native void addRangeToDownload(int uid, String start, String end, boolean stopBefore);
    public static native void downloadRanges(int uid, boolean inBackground);
    public static native void clearDownloadRanges(int uid);
    public static native String[] traverseForSceneActions(String filter);
}
