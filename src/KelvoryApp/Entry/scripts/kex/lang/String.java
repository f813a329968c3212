package kex.lang;

// The script machine's strings: the characters and their count, as the machine makes them. The native methods
// are the machine's own (charAt, concat, equals and substring work on the bytes of the texts).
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
