package com.orrindal;

// The description of a node's exposed pin.
public class ExposedPropertyDescriptor {
    int m_onNodeSpecifier;
    int m_propCompound;
    int m_IODir;
    String m_name;
    String m_childPath;
    String m_dynStartPath;
    String m_propName;
}
