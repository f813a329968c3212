package com.orrindal;

// The learner's time metrics.
public class UserStatus {
    public static native void DoTimeBasedAction(int uid);
}
