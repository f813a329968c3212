package com.orrindal;

// The host methods of DataGrid scripts call; the first argument is the handle of the object the call acts on.
public class DataGrid {
    public static native int getNumColumns(int a0);
    public static native int getNumRows(int a0);
    public static native void setData(int a0, int a1, int a2, String a3);
    public static native void setDataAsInt(int a0, int a1, int a2, int a3);
    public static native void setDataAsFloat(int a0, int a1, int a2, float a3);
    public static native String getData(int a0, int a1, int a2);
    public static native int getDataAsInt(int a0, int a1, int a2);
    public static native float getDataAsFloat(int a0, int a1, int a2);
    public static native void pasteData(int a0, int a1, int a2, String a3);
    public static native String copyData(int a0, int a1, int a2, int a3, int a4);
    public static native void shuffleColumns(int a0, int a1, int a2, int a3);
    public static native void insertColumns(int a0, int a1, int a2);
    public static native void insertRows(int a0, int a1, int a2);
    public static native void removeColumns(int a0, int a1, int a2);
    public static native void removeRows(int a0, int a1, int a2);
}
