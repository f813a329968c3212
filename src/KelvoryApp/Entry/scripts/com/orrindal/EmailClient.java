package com.orrindal;

// The learner's mail client: boxes, messages, drafts, the address book.
public class EmailClient {
    public static native int newMessage();
    public static native int[] getBox(int box);
    public static native EmailID[] getAddrBook();
    public static native boolean MailBoxHasUnreadItems(int box);
    public static native void discardDraft(int message);
    public static native void queueForSend(int message);
    public static native void BatchSend();
    public static native void SaveDrafts();
    public static native void RetrieveNewHeaders();
    public static native EmailID getId();
}
