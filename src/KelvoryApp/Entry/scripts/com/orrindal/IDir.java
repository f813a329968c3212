package com.orrindal;

// A search of a folder; the program keeps the search behind m_handle (0 until findFirst starts one).
public class IDir {
    int m_handle;

    public native String findFirst(String searchPath, int type);
    public native String findNext(int type);
    public native boolean findClose();
}
