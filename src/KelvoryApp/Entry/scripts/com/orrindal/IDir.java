package com.orrindal;

// Searches of a folder (a search handle first).
public class IDir {
    public static native String findFirst(int receiver, String pattern, int type);
    public static native String findNext(int receiver, int type);
    public static native boolean findClose(int receiver);
}
