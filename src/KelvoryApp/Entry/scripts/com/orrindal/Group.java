package com.orrindal;

// The host methods on groups of scene nodes that the program's scripts call; the first argument is the group.
public class Group {
    public static native int getNode(int group, String path);
}
