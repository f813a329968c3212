package com.orrindal;

// A message box over the program.
public class MessageBox {
    public static native int DoModal(Object theMessageBoxObject);
}
