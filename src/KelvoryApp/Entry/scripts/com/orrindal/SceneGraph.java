package com.orrindal;

// A scene graph (its handle first): shortcuts, cameras, node references and animators.
public class SceneGraph {
    public static native int getShortcut(int sceneGraph, String name);
    public static native int getShortcutGroup(int sceneGraph);
    public static native int getCamera(int sceneGraph);
    public static native String getProjectName(int sceneGraph);
    public static native void setScaleFactor(int sceneGraph, float factor);
    public static native void setDemoMode(int sceneGraph, boolean on);
    public static native boolean isDemoMode(int sceneGraph);
    public static native void addNodeReference(int sceneGraph, int node);
    public static native void addNodeReference2(int sceneGraph, String name, int node);
    public static native int getNodeReference(int sceneGraph, String name);
    public static native void removeNodeReference(int sceneGraph, String name);
    public static native void _killAnimatorsWithId(int sceneGraph, int id, boolean complete);
    public static native void _killAnimatorsWithOwner(int sceneGraph, int owner, boolean complete);
}
