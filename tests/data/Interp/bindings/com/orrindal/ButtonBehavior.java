package com.orrindal;

// The host methods of button behaviour scripts; the first argument is the handle of the behaviour.
public class ButtonBehavior {
    public static native void setState(int a0, int a1);
    public static native boolean _isToggleButton(int a0);
    public static native boolean _isChecked(int a0);
    public static native void _setChecked(int a0, boolean a1);
}
