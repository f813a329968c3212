package com.orrindal;

// The keyboard: keys held, the caps lock, shortcuts and the on-screen keyboard.
public class Keyboard {
    public static native boolean isOnscreenKeyboardAvailable();
    public static native boolean isOnscreenKeyboardDisplayed();
    public static native boolean allowOnscreenKeyboard(boolean allow);
    public static native boolean showOnscreenKeyboard(int style);
    public static native boolean hideOnscreenKeyboard();
    public static native int getKeyboardLayout();
    public static native boolean enableAccessoryBar(boolean enable);
    public static native int showAccessoryBarItems(int item);
    public static native int _captureKeyboard(int resource);
    public static native int _releaseKeyboard(int resource);
    public static native int setKeyboardReturnKeyLabel(int label);
    public static native Rect getOnscreenKeyboardRect();
    public static native boolean setAutoScrollScene(boolean on);
    public static native boolean isAutoScrollScene();
}
