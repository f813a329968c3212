package com.orrindal;

// A pin a node exposes: its name, where it points and the property it carries.
public class ExposedPropertyDescriptor {
    public String m_name;
    public int m_onNodeSpecifier;
    public int m_IODir;
    public String m_childPath;
    public String m_dynStartPath;
    public String m_propName;
    public int m_propCompound;

    public ExposedPropertyDescriptor() {}
}
