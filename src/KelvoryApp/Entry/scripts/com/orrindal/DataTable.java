package com.orrindal;

// A data table node (its handle first): its values as an array.
public class DataTable {
    public static native int[] getData(int dataTable);
    public static native int[][] get2dData(int dataTable);
    public static native void setAt(int dataTable, int index, int value);
    public static native int getAt(int dataTable, int index);
}
