package com.orrindal;

// A directory search; the host keeps the search behind m_handle.
public class IDir {
    int m_handle;

    public native String findFirst(String searchPath, int type);
    public native String findNext(int type);
    public native boolean findClose();
}
