package com.orrindal;

// The learner's status sent to the server.
public class UserStatus {
    public static native void DoTimeBasedAction(int userId);
}
