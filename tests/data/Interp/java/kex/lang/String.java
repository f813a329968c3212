package kex.lang;

public class String {
    char[] value;
    int count;
    public String() {}
}
