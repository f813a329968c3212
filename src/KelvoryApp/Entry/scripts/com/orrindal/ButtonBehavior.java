package com.orrindal;

// A button behaviour (its handle first): its state and whether it is checked.
public class ButtonBehavior {
    public static native void setState(int buttonBehavior, int state);
    public static native boolean _isToggleButton(int buttonBehavior);
    public static native boolean _isChecked(int buttonBehavior);
    public static native void _setChecked(int buttonBehavior, boolean down);
}
