package com.orrindal;

// Mail sent in the background.
public class Email {
    public static native void sendMessageAsync(String arg0, String arg1, String subject, String body);
}
