package kex.lang;

public class String {
    char[] value;
    int count;
    public String() {}
    public int length() { return count; }
    public native char charAt(int index);
    public native String concat(String other);
    public native boolean equals(Object other);
    public native String substring(int begin, int end);
}
