package com.orrindal;

// A font style as scripts hold it: the resource handle of the host's style.
public class FontStyle {
    public int m_resource;
}
