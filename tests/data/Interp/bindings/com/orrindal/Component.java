package com.orrindal;

// The host methods of Component scripts call; the first argument is the handle of the object the call acts on.
public class Component {
    public static native int getContentNode(int a0);
}
