package com.orrindal;

// A scroller (its handle first): scrolling its contents.
public class Scroller {
    public static native void _scrollTo(int scroller, float x, float y);
    public static native void _scrollBy(int scroller, float dx, float dy);
    public static native Point2d _getScrollPoint(int scroller);
    public static native Rect _getContentRect(int scroller);
    public static native void _scrollToEnum(int scroller, int position);
}
