package com.orrindal;

// The login client of the server: a command passed through to the server as it is, with a value (null for
// none); in the background, its answer arrives as the message "IAdmin"/"ProcessReceiveToken". The program
// refuses its own commands and, where the installation lists the commands scripts may pass, any other one.
public class IAdmin {
    public static native int create();
    public static native int instance();
    public static native void finalize(int bridge);
    public static native int authenticate(int bridge, String user, String password, String domain,
        String client);
    public static native int getDomains(int bridge, String text);
    public static native boolean isLoggedIn(int bridge);
    public static native boolean hasPermission(int bridge, String permission);
    public static native int serverTimeSkew();
    public static native void setServerTimeSkew_XXX(int seconds);
    public static native String getSessionID();
    public static native void RequestServer(String command, Variant data, boolean background);
    public static native String GetDomainHistory();
}
