package sample;

import com.orrindal.DataGrid;
import com.orrindal.DataTable;

// A script reading and editing data grids and data tables through the host's natives.
public class GridScript {
    static int columns(int g) { return DataGrid.getNumColumns(g); }
    static int rows(int g) { return DataGrid.getNumRows(g); }
    static String set(int g, int r, int c, String text) { DataGrid.setData(g, r, c, text); return DataGrid.getData(g, r, c); }
    static String setInt(int g, int r, int c, int v) { DataGrid.setDataAsInt(g, r, c, v); return DataGrid.getData(g, r, c); }
    static String setFloat(int g, int r, int c, float v) { DataGrid.setDataAsFloat(g, r, c, v); return DataGrid.getData(g, r, c); }
    static String get(int g, int r, int c) { return DataGrid.getData(g, r, c); }
    static int getInt(int g, int r, int c) { return DataGrid.getDataAsInt(g, r, c); }
    static float getFloat(int g, int r, int c) { return DataGrid.getDataAsFloat(g, r, c); }
    static int paste(int g, int r, int c, String text) { DataGrid.pasteData(g, r, c, text); return DataGrid.getNumRows(g); }
    static String copy(int g, int r, int c, int rows, int columns) { return DataGrid.copyData(g, r, c, rows, columns); }
    static int shuffle(int g, int r, int first, int last) { DataGrid.shuffleColumns(g, r, first, last); return 1; }
    static int insertColumns(int g, int at, int n) { DataGrid.insertColumns(g, at, n); return DataGrid.getNumColumns(g); }
    static int insertRows(int g, int at, int n) { DataGrid.insertRows(g, at, n); return DataGrid.getNumRows(g); }
    static int removeColumns(int g, int at, int n) { DataGrid.removeColumns(g, at, n); return DataGrid.getNumColumns(g); }
    static int removeRows(int g, int at, int n) { DataGrid.removeRows(g, at, n); return DataGrid.getNumRows(g); }

    // A whole block pasted and copied back, n times (the benchmark's loop).
    static int pasteAndCopy(int g, String text, int rows, int columns, int n) {
        int length = 0;
        for (int i = 0; i < n; i++) {
            DataGrid.pasteData(g, 0, 0, text);
            length += DataGrid.copyData(g, 0, 0, rows, columns).length();
        }
        return length;
    }

    static int length(int t) { return DataTable.getData(t).length; }
    static int value(int t, int i) { return DataTable.getData(t)[i]; }
    static int setAt(int t, int i, int v) { DataTable.setAt(t, i, v); return DataTable.getAt(t, i); }
    static int getAt(int t, int i) { return DataTable.getAt(t, i); }
    static int rows2d(int t) { return DataTable.get2dData(t).length; }
    static int columns2d(int t, int row) { return DataTable.get2dData(t)[row].length; }
    static int cell2d(int t, int row, int column) { return DataTable.get2dData(t)[row][column]; }
}
