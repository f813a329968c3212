package com.orrindal;

// A script's bridge to a login client of the server, held by its handle.
public class IAdmin {
    public static native int create();
    public static native int instance();
    public static native void finalize(int admin);
    public static native int authenticate(int admin, String user, String password, String domain, String client);
    public static native int getDomains(int admin, String text);
    public static native boolean isLoggedIn(int admin);
    public static native boolean hasPermission(int admin, String permission);
    public static native int serverTimeSkew();
    public static native void setServerTimeSkew_XXX(int seconds);
    public static native String getSessionID();
    public static native void RequestServer(String command, Variant data, boolean background);
    public static native String GetDomainHistory();
}
