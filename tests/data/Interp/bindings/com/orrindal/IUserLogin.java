package com.orrindal;

// The application's login controller, held by the handle IApp.getUserLogin gives.
public class IUserLogin {
    public static native void readUserConfigData(int login);
    public static native String getLoginId(int login);
    public static native String getName(int login);
    public static native String getPassword(int login);
    public static native boolean loginUser(int login, String name, String password, String domain);
    public static native boolean isLoggedIn(int login);
    public static native void logOut(int login);
    public static native String getDomain(int login);
    public static native String getDefaultDomain();
    public static native void setDefaultDomain(String domain);
    public static native boolean getAutoLogin(int login);
    public static native boolean isSharingAccount(int login);
    public static native boolean loginUserSSO(int login, String token);
    public static native String getSSOToken(int login);
}
