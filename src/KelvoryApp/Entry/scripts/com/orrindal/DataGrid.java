package com.orrindal;

// A data grid node (its handle first): its cells as texts, numbers and rows and columns.
public class DataGrid {
    public static native int getNumColumns(int dataGrid);
    public static native int getNumRows(int dataGrid);
    public static native void setData(int dataGrid, int row, int column, String text);
    public static native void setDataAsInt(int dataGrid, int row, int column, int value);
    public static native void setDataAsFloat(int dataGrid, int row, int column, float value);
    public static native String getData(int dataGrid, int row, int column);
    public static native int getDataAsInt(int dataGrid, int row, int column);
    public static native float getDataAsFloat(int dataGrid, int row, int column);
    public static native void pasteData(int dataGrid, int row, int column, String text);
    public static native String copyData(int dataGrid, int row, int column, int rowCount, int columnCount);
    public static native void shuffleColumns(int dataGrid, int row, int firstColumn, int lastColumn);
    public static native void insertColumns(int dataGrid, int position, int count);
    public static native void insertRows(int dataGrid, int position, int count);
    public static native void removeColumns(int dataGrid, int position, int count);
    public static native void removeRows(int dataGrid, int position, int count);
}
