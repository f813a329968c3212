package com.orrindal;

// A drop behaviour (its handle first): the drag names it takes and its insets.
public class DropBehavior {
    public static native void acceptFrom(int dropBehavior, String names);
    public static native Rect getInsets(int dropBehavior);
    public static native void setInsets(int dropBehavior, Rect insets);
}
