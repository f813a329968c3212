package com.orrindal;

// The host methods of Scroller scripts call; the first argument is the handle of the object the call acts on.
public class Scroller {
    public static native void _scrollTo(int a0, float a1, float a2);
    public static native void _scrollBy(int a0, float a1, float a2);
    public static native Point2d _getScrollPoint(int a0);
    public static native Rect _getContentRect(int a0);
    public static native void _scrollToEnum(int a0, int a1);
}
