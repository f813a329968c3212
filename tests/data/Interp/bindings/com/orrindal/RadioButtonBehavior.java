package com.orrindal;

// The host methods of radio group scripts; the first argument is the handle of the group.
public class RadioButtonBehavior {
    public static native void setActiveButton(int a0, int a1);
    public static native void _setActiveButtonByIndex(int a0, int a1);
    public static native int _getActiveButtonByIndex(int a0);
}
