package com.orrindal;

// A mail message (its handle first): sender, subject, recipients, text and flags.
public class EmailMessage {
    public static native void markDeleted(int message, boolean deleted);
    public static native void markRead(int message, boolean read);
    public static native void makeReplyTo(int message, int original, boolean all);
    public static native void makeForward(int message, int original);
    public static native EmailID from(int message);
    public static native String subject(int message);
    public static native boolean deleted(int message);
    public static native boolean read(int message);
    public static native int[] sentTime(int message);
    public static native String message(int message);
    public static native EmailID[] toList(int message);
    public static native int[] avatarInfo(int message);
    public static native boolean messageLoaded(int message);
    public static native void setSubject(int message, String text);
    public static native void setMessage(int message, String text);
    public static native void addTo(int message, int user, String display);
}
