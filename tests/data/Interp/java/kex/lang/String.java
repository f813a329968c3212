package kex.lang;

public class String {
    char[] value;
    int count;
    public String() {}
    public int length() { return count; }
    public char charAt(int index) { return value[index]; }
    public native String concat(String other);
}
