package com.orrindal;

// File names: existence and the parts of a path.
public class IFile {
    public static native boolean exists(String path);
    public static native String getPath(String path);
    public static native String getBasename(String path);
}
