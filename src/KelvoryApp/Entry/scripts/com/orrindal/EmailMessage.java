package com.orrindal;

// A mail message (its handle first): sender, subject, recipients, text and flags.
public class EmailMessage {
    public static native void markDeleted(int m, boolean deleted);
    public static native void markRead(int m, boolean read);
    public static native void makeReplyTo(int m, int o, boolean all);
    public static native void makeForward(int m, int o);
    public static native EmailID from(int m);
    public static native String subject(int m);
    public static native boolean deleted(int m);
    public static native boolean read(int m);
    public static native int[] sentTime(int m);
    public static native String message(int m);
    public static native EmailID[] toList(int m);
    public static native int[] avatarInfo(int m);
    public static native boolean messageLoaded(int m);
    public static native void setSubject(int m, String arg1);
    public static native void setMessage(int m, String arg1);
    public static native void addTo(int m, int user, String display);
}
