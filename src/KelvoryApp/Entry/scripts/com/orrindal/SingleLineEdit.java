package com.orrindal;

// The host methods on edit fields that the scripts call; the first argument is the edit field.
public class SingleLineEdit {
    public static native String getText(int edit);
}
