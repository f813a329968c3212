package sample;

import com.orrindal.ActorTransition;

// A script reading and editing an actor-transitions node through the host's natives.
public class TransitionScript {
    static int count(int n) { return ActorTransition.transitionCount(n); }
    static int total(int n) { return ActorTransition.getTotalTime(n); }
    static int deadTime(int n) { return ActorTransition.getDeadTime(n); }
    static int setDeadTime(int n, int t) { ActorTransition.setDeadTime(n, t); return ActorTransition.getTotalTime(n); }
    static String name(int n, int i) { return ActorTransition.getTransition(n, i); }
    static int hold(int n, int i) { return ActorTransition.getHoldCount(n, i); }
    static int namesLength(int n) { return ActorTransition.getTransitions(n).length; }
    static String nameFromArray(int n, int i) { return ActorTransition.getTransitions(n)[i]; }
    static int holdsLength(int n) { return ActorTransition.getHoldCounts(n).length; }
    static int holdFromArray(int n, int i) { return ActorTransition.getHoldCounts(n)[i]; }
    static int switchOf(int n) { return ActorTransition.getSwitchReference(n); }
    static int active(int n) { return ActorTransition.getActiveChildIndex(n); }
    static boolean step(int n, int i) { return ActorTransition.setActiveChildIndex(n, i); }
    static int reference(int n, int i) { return ActorTransition.getNthTransitionReference(n, i); }
    static String path(int n, int i) { return ActorTransition.getNthTransitionPath(n, i); }
    static boolean setHold(int n, int i, int h) { return ActorTransition.setHoldCount(n, i, h); }
    static boolean setHolds(int n, int a, int b, int c) { return ActorTransition.setHoldCounts(n, 0, new int[] {a, b, c}); }
    static boolean setTwoHolds(int n) { return ActorTransition.setHoldCounts(n, 3, new int[] {1, 2}); }
    static boolean setNoHolds(int n) { return ActorTransition.setHoldCounts(n, 3, null); }
    static boolean setName(int n, int i, String s) { return ActorTransition.setTransition(n, i, s); }
    static boolean setNames(int n, String a, String b, String c) {
        return ActorTransition.setTransitions(n, 0, new String[] {a, b, c});
    }
    static boolean setTwoNames(int n) { return ActorTransition.setTransitions(n, 3, new String[] {"a", "b"}); }
    static boolean setNoNames(int n) { return ActorTransition.setTransitions(n, 3, null); }
    static boolean setNullName(int n) { return ActorTransition.setTransitions(n, 3, new String[] {"a", null, "c"}); }
    static int remove(int n, String s) { return ActorTransition.removeTransition(n, s); }
    static String removeAt(int n, int i) { return ActorTransition.removeTransitionIdx(n, i); }
    static int replace(int n, int i, String s) { ActorTransition.replaceTransition(n, i, s); return 1; }
    static int insert(int n, int i, int h, String s) { return ActorTransition.insertTransition(n, i, h, s); }
    static int add(int n, int h, String s) { return ActorTransition.addTransition(n, h, s); }
    static boolean setValues(int n, int h1, int h2, String a, String b) {
        return ActorTransition.setTransitionValues(n, 7, new int[] {h1, h2}, new String[] {a, b});
    }
    static boolean setUnequalValues(int n) {
        return ActorTransition.setTransitionValues(n, 2, new int[] {1, 2, 3}, new String[] {"a", "b"});
    }
    static int control(int n, int node, String pin) { ActorTransition.setControlNode(n, node, pin); return 1; }
    static int controlGlobal(int n, String name, String pin, boolean clear) {
        ActorTransition.setControlledNodeGlobalRef(n, name, pin, clear);
        return 1;
    }
}
