package com.orrindal;

// The host methods on groups of scene nodes that the program's scripts call; the first argument is the group.
public class Group {
    public static native void move(int group, int node, int index);
    public static native int getNumChildren(int group);
    public static native int getNode(int group, String path);
    public static native int searchForDescendant(int group, int depth, String name);
    public static native int getNthChild(int group, int index);
    public static native void insertChild(int group, int child, int index);
    public static native void removeChild(int group, int index);
    public static native int getX(int group);
    public static native int getY(int group);
    public static native void setGLocation(int group, float x, float y);
    public static native int getNodeIndex(int group, int child);
    public static native void removeChildren(int group);
    public static native Rect getBoundingRect(int group);
    public static native void pause(int group);
    public static native void resume(int group);
    public static native void insertChildUnique(int group, int child, int index, boolean makeUnique);
    public static native int _searchForDescendantActivePath(int group, int depth, String name);
}
