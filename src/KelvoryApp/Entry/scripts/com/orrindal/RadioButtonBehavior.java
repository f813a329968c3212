package com.orrindal;

// A radio-button group behaviour (its handle first): the active button.
public class RadioButtonBehavior {
    public static native void setActiveButton(int radioButtonBehavior, int handleComponent);
    public static native void _setActiveButtonByIndex(int radioButtonBehavior, int index);
    public static native int _getActiveButtonByIndex(int radioButtonBehavior);
}
