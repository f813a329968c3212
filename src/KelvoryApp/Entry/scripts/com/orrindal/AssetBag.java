package com.orrindal;

// An asset bag (its handle first): the keys it holds.
public class AssetBag {
    public static native String[] getKeys(int assetBag);
}
