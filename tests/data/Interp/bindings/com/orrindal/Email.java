package com.orrindal;

// A mail sent from a thread of its own.
public class Email {
    public static native void sendMessageAsync(String recipient1, String recipient2, String subject, String body);
}
