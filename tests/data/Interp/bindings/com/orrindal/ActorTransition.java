package com.orrindal;

// The host methods of ActorTransition scripts call; the first argument is the handle of the object the call acts on.
public class ActorTransition {
    public static native int getSwitchReference(int a0);
    public static native int getActiveChildIndex(int a0);
    public static native boolean setActiveChildIndex(int a0, int a1);
    public static native int transitionCount(int a0);
    public static native int getTotalTime(int a0);
    public static native String getTransition(int a0, int a1);
    public static native int getHoldCount(int a0, int a1);
    public static native int getDeadTime(int a0);
    public static native void setDeadTime(int a0, int a1);
    public static native String[] getTransitions(int a0);
    public static native int[] getHoldCounts(int a0);
    public static native int getNthTransitionReference(int a0, int a1);
    public static native String getNthTransitionPath(int a0, int a1);
    public static native boolean setHoldCount(int a0, int a1, int a2);
    public static native boolean setHoldCounts(int a0, int a1, int[] a2);
    public static native boolean setTransition(int a0, int a1, String a2);
    public static native boolean setTransitions(int a0, int a1, String[] a2);
    public static native int removeTransition(int a0, String a1);
    public static native String removeTransitionIdx(int a0, int a1);
    public static native void replaceTransition(int a0, int a1, String a2);
    public static native int insertTransition(int a0, int a1, int a2, String a3);
    public static native int addTransition(int a0, int a1, String a2);
    public static native boolean setTransitionValues(int a0, int a1, int[] a2, String[] a3);
    public static native void setControlNode(int a0, int a1, String a2);
    public static native void setControlledNodeGlobalRef(int a0, String a1, String a2, boolean a3);
}
