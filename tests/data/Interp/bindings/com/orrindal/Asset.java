package com.orrindal;

// The host methods of Asset scripts call.
public class Asset {
    public static native int _createAsset(int a0, String a1);
    public static native String _name(int a0);
    public static native int _getAssetType(int a0);
}
