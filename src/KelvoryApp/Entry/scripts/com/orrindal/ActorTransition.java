package com.orrindal;

// An actor-transition node (its handle first): the named transitions it switches between, their hold counts
// and the node it controls.
public class ActorTransition {
    public static native int getSwitchReference(int actorTransition);
    public static native int getActiveChildIndex(int actorTransition);
    public static native boolean setActiveChildIndex(int actorTransition, int index);
    public static native int transitionCount(int actorTransition);
    public static native int getTotalTime(int actorTransition);
    public static native String getTransition(int actorTransition, int index);
    public static native int getHoldCount(int actorTransition, int index);
    public static native int getDeadTime(int actorTransition);
    public static native void setDeadTime(int actorTransition, int time);
    public static native String[] getTransitions(int actorTransition);
    public static native int[] getHoldCounts(int actorTransition);
    public static native int getNthTransitionReference(int actorTransition, int index);
    public static native String getNthTransitionPath(int actorTransition, int index);
    public static native boolean setHoldCount(int actorTransition, int index, int hold);
    public static native boolean setHoldCounts(int actorTransition, int notRead, int[] holds);
    public static native boolean setTransition(int actorTransition, int index, String name);
    public static native boolean setTransitions(int actorTransition, int notRead, String[] names);
    public static native int removeTransition(int actorTransition, String name);
    public static native String removeTransitionIdx(int actorTransition, int index);
    public static native void replaceTransition(int actorTransition, int index, String name);
    public static native int insertTransition(int actorTransition, int index, int hold, String name);
    public static native int addTransition(int actorTransition, int hold, String name);
    public static native boolean setTransitionValues(int actorTransition, int n, int[] holds, String[] names);
    public static native void setControlNode(int actorTransition, int node, String pin);
    public static native void setControlledNodeGlobalRef(int actorTransition, String name, String pin,
        boolean clear);
}
