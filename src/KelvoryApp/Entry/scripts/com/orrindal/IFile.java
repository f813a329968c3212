package com.orrindal;

// Files of the program's data folder.
public class IFile {
    public static native boolean exists(String path);
    public static native String getPath(String path);
    public static native String getBasename(String path);
}
