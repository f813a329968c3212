package com.orrindal;

// Assets made by scripts: a new asset by type and name (its resource handle).
public class Asset {
    public static native int _createAsset(int type, String name);
    public static native String _name(int asset);
    public static native int _getAssetType(int asset);
}
