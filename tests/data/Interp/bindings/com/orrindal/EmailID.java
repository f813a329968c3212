package com.orrindal;

// The mail address of a user.
public class EmailID {
    public int m_id;
    public String m_displayName;

    public EmailID() {}
}
