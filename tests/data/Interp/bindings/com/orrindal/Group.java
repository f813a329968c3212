package com.orrindal;

// The host methods of Group scripts call; the first argument is the handle of the object the call acts on.
public class Group {
    public static native void move(int a0, int a1, int a2);
    public static native int getNumChildren(int a0);
    public static native int getNode(int a0, String a1);
    public static native int searchForDescendant(int a0, int a1, String a2);
    public static native int getNthChild(int a0, int a1);
    public static native void insertChild(int a0, int a1, int a2);
    public static native void removeChild(int a0, int a1);
    public static native int getX(int a0);
    public static native int getY(int a0);
    public static native void setGLocation(int a0, float a1, float a2);
    public static native int getNodeIndex(int a0, int a1);
    public static native void removeChildren(int a0);
    public static native Rect getBoundingRect(int a0);
    public static native void pause(int a0);
    public static native void resume(int a0);
    public static native void insertChildUnique(int a0, int a1, int a2, boolean a3);
    public static native int _searchForDescendantActivePath(int a0, int a1, String a2);
}
