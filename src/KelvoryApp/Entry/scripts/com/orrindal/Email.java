package com.orrindal;

// Mail sent in the background.
public class Email {
    public static native void sendMessageAsync(String text, String text2, String subject, String body);
}
