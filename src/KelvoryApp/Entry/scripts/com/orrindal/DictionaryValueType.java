package com.orrindal;

// One entry of a dictionary: its key and its value.
public class DictionaryValueType {
    public String key;
    public Variant value;

    public DictionaryValueType() {}
}
