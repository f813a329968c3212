package com.orrindal;

// The learner's data store; the first argument is its handle (Supervisor.getData). A value is named by module
// and key; reading a value that is not there yet makes it, empty.
public class Data {
    public static native int getVariant(int store, String module, String key);
    public static native int getTransientVariant(int store, int module, int key);
    public static native int getConfigVariant(int store, int module, int key);
    public static native int getConfigVariant_NP(int store, int module, int key);
    public static native int getAliasVariant(int store, int alias);
    public static native String[] getParameter(int store, int name);
    public static native int getSection(int store, int module);
    public static native int getTransientSection(int store, int module);
    public static native int getConfigSection(int store, int module);
    public static native void eraseData(int store, int module, int key);
    public static native void eraseTransientData(int store, int module, int key);
    public static native boolean isDataNull(int store, int module, int keyOrNull);
    public static native boolean isTransientDataNull(int store, int module, int keyOrNull);
    public static native boolean isConfigDataNull(int store, int module, int key);
    public static native String getSectionForAlias(int value, int alias);
    public static native String[] getAliasInformation(int value, int alias);
    public static native void eraseAllData_XXX(int value);
    public static native void eraseAllTransientData_XXX(int value);
    public static native void eraseAllConfigData_XXX(int value);
    public static native void beginTransaction(int store);
    public static native void rollbackTransaction(int store);
    public static native void commitTransaction(int store);
    public static native void setOOBData(int value2, int module, int key, Variant value, boolean flag);
}
