package com.orrindal;

// The host methods on the running scene that the scripts call; the first argument is the scene.
public class Scene {
    public static native int getContentNode(int scene);
    public static native void enableInput(int scene, boolean enable);
}
