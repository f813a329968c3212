package com.orrindal;

// Printing: the page set-up dialog, the printer choice and a group's pages as a booklet.
public class Print {
    public static native boolean doPageSetupDlg();
    public static native boolean doPrinterSelectDlg();
    public static native boolean printBook(int group, int direct);
}
