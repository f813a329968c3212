package com.orrindal;

// The host methods of ListBox scripts call; the first argument is the handle of the list box.
public class ListBox {
    public static native int getNumberOfColumns(int a0);
    public static native void numberOfColumns(int a0, int a1);
    public static native int getNumberOfRows(int a0);
    public static native void clearContents(int a0);
    public static native int getFirstVisibleRow(int a0);
    public static native int getNumberVisibleRows(int a0);
    public static native int appendItem(int a0, String a1);
    public static native int appendItemScroll(int a0, String a1);
    public static native String getItem(int a0, int a1);
    public static native boolean removeItem(int a0, int a1);
    public static native void clearSelection(int a0);
    public static native int selectedRow(int a0);
    public static native void selectRow(int a0, int a1);
    public static native boolean getMultiSelect(int a0);
    public static native void multiSelect(int a0, boolean a1);
    public static native int[] getSelection(int a0);
    public static native void selection(int a0, int[] a1);
    public static native boolean setCell(int a0, int a1, int a2, int a3);
    public static native void setColumnWidths(int a0, int[] a1);
    public static native int[] getColumnWidths(int a0);
    public static native void setSpringColumn(int a0, int a1);
    public static native int getSpringColumn(int a0);
    public static native void resizeColumns(int a0);
    public static native int getRowFromPoint(int a0, int a1, int a2);
    public static native void getFontStyle(int a0, int a1, int a2, FontStyle a3);
    public static native void setFontStyle(int a0, int a1, int a2, int a3);
    public static native void setColFontStyle(int a0, int a1, int a2);
    public static native void setRowFontStyle(int a0, int a1, int a2);
    public static native int getFontDesc(int a0);
    public static native void setFontDesc(int a0, int a1);
    public static native void actLikeAMenu(int a0, boolean a1);
    public static native boolean isActLikeAMenu(int a0);
}
