package com.orrindal;

// A list box (its handle first): its items, columns, selection and styles.
public class ListBox {
    public static native int getNumberOfColumns(int listBox);
    public static native void numberOfColumns(int listBox, int n);
    public static native int getNumberOfRows(int listBox);
    public static native void clearContents(int listBox);
    public static native int getFirstVisibleRow(int listBox);
    public static native int getNumberVisibleRows(int listBox);
    public static native int appendItem(int listBox, String text);
    public static native int appendItemScroll(int listBox, String text);
    public static native String getItem(int listBox, int row);
    public static native boolean removeItem(int listBox, int row);
    public static native void clearSelection(int listBox);
    public static native int selectedRow(int listBox);
    public static native void selectRow(int listBox, int row);
    public static native boolean getMultiSelect(int listBox);
    public static native void multiSelect(int listBox, boolean flag);
    public static native int[] getSelection(int listBox);
    public static native void selection(int listBox, int[] array);
    public static native boolean setCell(int listBox, int node, int row, int column);
    public static native void setColumnWidths(int listBox, int[] array);
    public static native int[] getColumnWidths(int listBox);
    public static native void setSpringColumn(int listBox, int column);
    public static native int getSpringColumn(int listBox);
    public static native void resizeColumns(int listBox);
    public static native int getRowFromPoint(int listBox, int x, int y);
    public static native void getFontStyle(int listBox, int row, int column, FontStyle fontStyle);
    public static native void setFontStyle(int listBox, int row, int column, int fontStyle);
    public static native void setColFontStyle(int listBox, int column, int fontStyle);
    public static native void setRowFontStyle(int listBox, int row, int fontStyle);
    public static native int getFontDesc(int listBox);
    public static native void setFontDesc(int listBox, int fontDescriptor);
    public static native void actLikeAMenu(int listBox, boolean flag);
    public static native boolean isActLikeAMenu(int listBox);
}
