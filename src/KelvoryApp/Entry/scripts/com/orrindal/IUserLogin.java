package com.orrindal;

// The application's login controller; the first argument is its handle (IApp.getUserLogin). A login runs in
// the background: its outcome reaches the scenes' scripts as "IAdminLoadDef" and "LoginStatus" calls.
public class IUserLogin {
    public static native void readUserConfigData(int handle);
    public static native String getLoginId(int login);
    public static native String getName(int login);
    public static native String getPassword(int handle);
    public static native boolean loginUser(int login, String name, String password, String domain);
    public static native boolean isLoggedIn(int handle);
    public static native void logOut(int handle);
    public static native String getDomain(int handle);
    public static native String getDefaultDomain();
    public static native void setDefaultDomain(String domain);
    public static native boolean getAutoLogin(int handle);
    public static native boolean isSharingAccount(int handle);
    public static native boolean loginUserSSO(int handle, String token);
    public static native String getSSOToken(int handle);
}
