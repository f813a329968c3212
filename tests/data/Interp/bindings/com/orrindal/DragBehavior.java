package com.orrindal;

// The host method of drag behaviour scripts; the argument is the handle of the behaviour.
public class DragBehavior {
    public static native void _abortDrag(int a0);
}
