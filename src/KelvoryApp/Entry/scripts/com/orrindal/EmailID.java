package com.orrindal;

// A mail address: the user id and the name shown.
public class EmailID {
    public int m_id;
    public String m_displayName;

    public EmailID() {}
}
