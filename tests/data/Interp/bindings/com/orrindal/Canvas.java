package com.orrindal;

// The host methods of Canvas scripts call; the first argument is the handle of the object the call acts on.
public class Canvas {
    public static native void clear(int a0);
    public static native void extractImage(int a0, Rect a1, int a2, int a3, int a4);
    public static native void setUpdateContentsOnly(int a0, boolean a1);
    public static native void setContentsStatic(int a0, boolean a1);
    public static native int isContentsStatic(int a0);
    public static native void refreshContents(int a0);
    public static native void setOptomizeUpdates(int a0, boolean a1);
    public static native int isOptomizeUpdates(int a0);
    public static native void pokepixel(int a0, int a1, int a2, Color a3);
    public static native Color peekpixel(int a0, int a1, int a2);
}
