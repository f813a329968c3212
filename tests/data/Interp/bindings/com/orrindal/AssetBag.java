package com.orrindal;

// The host methods of AssetBag scripts call; the first argument is the handle of the object the call acts on.
public class AssetBag {
    public static native String[] getKeys(int a0);
}
