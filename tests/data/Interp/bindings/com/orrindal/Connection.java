package com.orrindal;

// A pin connection as scripts see it.
public class Connection {
    String m_fromNodeCode;
    String m_fromNodeName;
    String m_fromPinPropName;
    String m_toNodeCode;
    String m_toNodeName;
    String m_toPinPropName;
    String m_expression;
    String m_formatSpecifier;
    int m_connFlags;
    float m_scaleBy;
    float m_offsetBy;
}
