package com.orrindal;

// The host methods on scenes the lesson's scripts call; the first argument is the scene's node.
public class Scene {
    public static native void submit(int scene);
    public static native int getSimulationTime(int scene);
}
