package com.orrindal;

// The learner's curriculum engine; the first argument is the learner's id (getLoggedInOid).
public class Supervisor {
    public static native void CompleteCurrentActivity(int uid, boolean downloadFirst);
    public static native int getLoggedInOid();
    public static native int getData(int uid);
    public static native void saveData(int uid);
    public static native void LogAssessment(int uid, String name, boolean correct);
    public static native void RunLogoff(int uid);
}
