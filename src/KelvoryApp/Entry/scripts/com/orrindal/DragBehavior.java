package com.orrindal;

// A drag behaviour (its handle first).
public class DragBehavior {
    public static native void _abortDrag(int dragBehavior);
}
