package com.orrindal;

// The learner's data store; the first argument is its handle (Supervisor.getData). A value is named by module
// and key; reading a value that is not there yet makes it, empty.
public class Data {
    public static native int getVariant(int store, String module, String key);
}
