package com.orrindal;

// The learner's curriculum engine; the first argument is the learner's id (getLoggedInOid).
public class Supervisor {
    public static native void CompleteCurrentActivity(int uid, boolean downloadFirst);
    public static native String GetCurrentActivityName(int userId);
    public static native String GetDefaultActivityName(int userId);
    public static native String GetCurrentActivityInstanceName(int userId);
    public static native String GetParentActivityName(int userId, int levelsUp);
    public static native int getLoggedInOid();
    public static native int getData(int uid);
    public static native void saveData(int uid);
    public static native void RunDefaultActivity(int userId);
    public static native boolean ExecuteActivity(int uid, String path);
    public static native void SetSavePoint(int userId, String text, String text2);
    public static native SuperStartPoints GetStartPoints(int uid, String path, boolean withActivities);
    public static native void LogAssessment(int uid, String name, boolean correct);
    public static native void runPrediction(int userId);
    public static native void DownloadNextActivity(int userId);
    public static native void RunLogoff(int uid);
    public static native void SetInactivityParams(int secondsToIgnore, int secondsToLogOff,
        int secondsToShutDown);
    public static native boolean SetStopActivity(int uid, String path, boolean stopBefore);
    public static native boolean ExecuteActivityRange(int uid, String start, String stop, boolean stopBefore);
    public static native String GetCurrentActivityPath(int userId);
    public static native String GetRootActivityName(int userId);
    public static native void beginTransaction(int userId);
    public static native void rollbackTransaction(int userId);
    public static native void commitTransaction(int userId);
    public static native boolean inTransaction(int userId);
    public static native void setRuntimeContext(int userId, int dictionary);
    public static native void mergeRuntimeContextDict(int userId, int dictionary, boolean overwrite);
    public static native boolean mergeRuntimeContext(int uid, String key, int value, boolean overwrite);
    public static native void clearRuntimeContext(int userId);
    public static native int getRuntimeContext(int uid, String key);
    public static native void setDefaultActivityBehavior(int userId, int flags);
    public static native boolean pathExists(int uid, String path);
    public static native int getPubRTFormatVersion();
    public static native void checkPubRTFormatVersion();
    public static native void addRangeToDownload(int uid, String start, String end, boolean stopBefore);
    public static native void downloadRanges(int uid, boolean inBackground);
    public static native void clearDownloadRanges(int userId);
    public static native String[] traverseForSceneActions(String sceneFilter);
}
