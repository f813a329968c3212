package kex.lang;

// The script machine's strings: the text's UTF-8 bytes and its length as Java counts it (UTF-16 units), as
// the machine makes them. The native methods are the machine's own (charAt and substring count as length
// does).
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
