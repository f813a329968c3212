package com.orrindal;

// The host methods on text nodes that the scripts call; the first argument is the text node.
public class VisualText {
    public static native void setText(int text, String value);
}
