package com.orrindal;

// A canvas node (its handle first): its contents, single pixels and copies into images.
public class Canvas {
    public static native void clear(int canvas);
    public static native void extractImage(int canvas, Rect area, int width, int height, int handleParent);
    public static native void setUpdateContentsOnly(int canvas, boolean flag);
    public static native void setContentsStatic(int canvas, boolean flag);
    public static native int isContentsStatic(int canvas);
    public static native void refreshContents(int canvas);
    public static native void setOptomizeUpdates(int canvas, boolean flag);
    public static native int isOptomizeUpdates(int canvas);
    public static native void pokepixel(int canvas, int x, int y, Color colour);
    public static native Color peekpixel(int canvas, int x, int y);
}
