package com.orrindal;

// The host methods of Scene scripts call; the first argument is the handle of the object the call acts on.
public class Scene {
    public static native int getContentNode(int a0);
    public static native void enableInput(int a0, boolean a1);
    public static native void submit(int a0);
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native void recordActivity(int a0);
    public static native void setInactivityMS(int a0, int a1);
    public static native void initAllSwitches(int a0);
    public static native int getSimulationTime(int a0);
    public static native void installMouse(int a0, int a1);
    public static native void terminateScene(int a0);
    public static native void _setSceneMode(int a0, int a1);
    public static native int _getSceneMode(int a0);
    public static native int _getInactivityMS(int a0);
    public static native int _getTimeRemainingBeforeInactivity(int a0);
    public static native void ignoreIdleTime(int a0, boolean a1);
}
