package com.orrindal;

// The application's login controller; the first argument is its handle (IApp.getUserLogin). A login runs in
// the background: its outcome reaches the scenes' scripts as "IAdminLoadDef" and "LoginStatus" calls.
public class IUserLogin {
    public static native String getLoginId(int login);
    public static native String getName(int login);
    public static native boolean loginUser(int login, String name, String password, String domain);
}
