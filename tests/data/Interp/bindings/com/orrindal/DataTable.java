package com.orrindal;

// The host methods of DataTable scripts call; the first argument is the handle of the object the call acts on.
public class DataTable {
    public static native int[] getData(int a0);
    public static native int[][] get2dData(int a0);
    public static native void setAt(int a0, int a1, int a2);
    public static native int getAt(int a0, int a1);
}
