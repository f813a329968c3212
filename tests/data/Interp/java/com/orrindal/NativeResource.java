package com.orrindal;

public class NativeResource {
    static int m_doRefCount;
    static int other;
}
