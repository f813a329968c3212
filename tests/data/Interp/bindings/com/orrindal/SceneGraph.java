package com.orrindal;

// The host methods of SceneGraph scripts call; the first argument is the handle of the object the call acts on.
public class SceneGraph {
    public static native int getShortcut(int a0, String a1);
    public static native int getShortcutGroup(int a0);
    public static native int getCamera(int a0);
    public static native String getProjectName(int a0);
    public static native void setScaleFactor(int a0, float a1);
    public static native void setDemoMode(int a0, boolean a1);
    public static native boolean isDemoMode(int a0);
    public static native void addNodeReference(int a0, int a1);
    public static native void addNodeReference2(int a0, String a1, int a2);
    public static native int getNodeReference(int a0, String a1);
    public static native void removeNodeReference(int a0, String a1);
    public static native void _killAnimatorsWithId(int a0, int a1, boolean a2);
    public static native void _killAnimatorsWithOwner(int a0, int a1, boolean a2);
}
