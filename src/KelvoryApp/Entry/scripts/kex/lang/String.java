package kex.lang;

// The script machine's strings: the characters and their count, as the machine makes them.
public class String {
    char[] value;
    int count;

    public String() {}
    public int length() { return count; }
    public char charAt(int index) { return value[index]; }
}
