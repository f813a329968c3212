package com.orrindal;

// The learner's data store; the first argument is its handle (Supervisor.getData), which the methods without
// it read from m_resource. A value is named by module and key; reading a value that is not there yet makes
// it, empty.
public class Data {
    public int m_resource;

    public Data(int resource) { m_resource = resource; }

    public static native int getVariant(int store, String module, String key);
    public static native int getTransientVariant(int store, String module, String key);
    public static native int getConfigVariant(int store, String module, String key);
    public static native int getConfigVariant_NP(int store, String module, String key);
    public static native int getAliasVariant(int store, String alias);
    public static native String[] getParameter(int store, String name);
    public static native int getSection(int store, String module);
    public static native int getTransientSection(int store, String module);
    public static native int getConfigSection(int store, String module);
    public static native void eraseData(int store, String module, String key);
    public static native void eraseTransientData(int store, String module, String key);
    public static native boolean isDataNull(int store, String module, String key);
    public static native boolean isTransientDataNull(int store, String module, String key);
    public static native boolean isConfigDataNull(int store, String module, String key);
    public native String getSectionForAlias(String alias);
    public native String[] getAliasInformation(String alias);
    public native void eraseAllData_XXX();
    public native void eraseAllTransientData_XXX();
    public native void eraseAllConfigData_XXX();
    public static native void beginTransaction(int store);
    public static native void rollbackTransaction(int store);
    public static native void commitTransaction(int store);
    public native void setOOBData(String module, String key, Variant value, boolean isTransient);
}
