package com.orrindal;

// A pin connection: flags, scale, offset, expression and format, and the node and pin at each end.
public class Connection {
    public int m_connFlags;
    public float m_scaleBy;
    public float m_offsetBy;
    public String m_expression;
    public String m_formatSpecifier;
    public String m_fromNodeCode;
    public String m_fromNodeName;
    public String m_fromPinPropName;
    public String m_toNodeCode;
    public String m_toNodeName;
    public String m_toPinPropName;

    public Connection() {}
}
