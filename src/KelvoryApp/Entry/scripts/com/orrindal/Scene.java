package com.orrindal;

// The host methods on the running scene that the scripts call; the first argument is the scene.
public class Scene {
    public static native int getContentNode(int scene);
    public static native void enableInput(int scene, boolean enable);
    public static native void submit(int scene);
    public static native void pause(int scene);
    public static native void resume(int scene);
    public static native void recordActivity(int scene);
    public static native void setInactivityMS(int scene, int milliseconds);
    public static native void initAllSwitches(int scene);
    public static native int getSimulationTime(int scene);
    public static native void installMouse(int scene, int cursor);
    public static native void terminateScene(int scene);
    public static native void _setSceneMode(int scene, int mode);
    public static native int _getSceneMode(int scene);
    public static native int _getInactivityMS(int scene);
    public static native int _getTimeRemainingBeforeInactivity(int scene);
    public static native void ignoreIdleTime(int scene, boolean ignore);
}
