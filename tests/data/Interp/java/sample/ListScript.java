package sample;

import com.orrindal.FontStyle;
import com.orrindal.ListBox;

// A script driving a list box through the host's natives.
public class ListScript {
    static int columns(int lb, int n) { ListBox.numberOfColumns(lb, n); return ListBox.getNumberOfColumns(lb); }
    static int rows(int lb) { return ListBox.getNumberOfRows(lb); }
    static int clear(int lb) { ListBox.clearContents(lb); return ListBox.getNumberOfRows(lb); }
    static int first(int lb) { return ListBox.getFirstVisibleRow(lb); }
    static int visible(int lb) { return ListBox.getNumberVisibleRows(lb); }
    static int append(int lb, String text) { return ListBox.appendItem(lb, text); }
    static int appendScroll(int lb, String text) { return ListBox.appendItemScroll(lb, text); }
    // Appends `count` rows and answers the last row's index.
    static int appendMany(int lb, int count) {
        int last = -1;
        for (int i = 0; i < count; ++i)
            last = ListBox.appendItem(lb, "row");
        return last;
    }
    static String item(int lb, int row) { return ListBox.getItem(lb, row); }
    static boolean remove(int lb, int row) { return ListBox.removeItem(lb, row); }
    static int clearSelection(int lb) { ListBox.clearSelection(lb); return ListBox.selectedRow(lb); }
    static int select(int lb, int row) { ListBox.selectRow(lb, row); return ListBox.selectedRow(lb); }
    static boolean multi(int lb, boolean on) { ListBox.multiSelect(lb, on); return ListBox.getMultiSelect(lb); }
    // The selection as decimal digits after a leading 9 (rows below 10), or 9 for none.
    static int selectionDigits(int lb) {
        int[] rows = ListBox.getSelection(lb);
        int out = 9;
        for (int i = 0; i < rows.length; ++i)
            out = out * 10 + rows[i];
        return out;
    }
    static int selectRows(int lb, int a, int b, int count) {
        int[] rows = new int[count];
        if (count > 0) rows[0] = a;
        if (count > 1) rows[1] = b;
        ListBox.selection(lb, rows);
        return selectionDigits(lb);
    }
    static int selectNull(int lb) { ListBox.selection(lb, null); return 1; }
    static boolean cell(int lb, int node, int row, int column) { return ListBox.setCell(lb, node, row, column); }
    static int widths(int lb, int a, int b) {
        ListBox.setColumnWidths(lb, new int[] {a, b});
        int[] w = ListBox.getColumnWidths(lb);
        return w.length * 1000000 + w[0] * 1000 + w[1];
    }
    static int widthsNull(int lb) { ListBox.setColumnWidths(lb, null); return 1; }
    static int widthCount(int lb) { return ListBox.getColumnWidths(lb).length; }
    static int spring(int lb, int column) { ListBox.setSpringColumn(lb, column); return ListBox.getSpringColumn(lb); }
    static int resize(int lb) { ListBox.resizeColumns(lb); return 1; }
    static int rowAt(int lb, int x, int y) { return ListBox.getRowFromPoint(lb, x, y); }
    static FontStyle styleOf(int lb, int row, int column) {
        FontStyle s = new FontStyle();
        ListBox.getFontStyle(lb, row, column, s);
        return s;
    }
    // Two styles fetched into two objects: the first object's handle, which must equal the second's.
    static int sharedStyle(int lb, int r1, int c1, int r2, int c2) {
        FontStyle a = styleOf(lb, r1, c1);
        FontStyle b = styleOf(lb, r2, c2);
        return a.m_resource == b.m_resource ? a.m_resource : -1;
    }
    static int styleAgain(int lb, int row, int column) {
        FontStyle s = styleOf(lb, row, column);
        ListBox.getFontStyle(lb, row, column, s);
        return s.m_resource;
    }
    static int styleIntoNull(int lb) { ListBox.getFontStyle(lb, 0, 0, null); return 1; }
    static int setStyle(int lb, int row, int column, int style) { ListBox.setFontStyle(lb, row, column, style); return 1; }
    static int setColStyle(int lb, int column, int style) { ListBox.setColFontStyle(lb, column, style); return 1; }
    static int setRowStyle(int lb, int row, int style) { ListBox.setRowFontStyle(lb, row, style); return 1; }
    static int desc(int lb) { return ListBox.getFontDesc(lb); }
    static int setDesc(int lb, int desc) { ListBox.setFontDesc(lb, desc); return 1; }
    static boolean menu(int lb, boolean on) { ListBox.actLikeAMenu(lb, on); return ListBox.isActLikeAMenu(lb); }
}
