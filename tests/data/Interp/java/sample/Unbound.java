package sample;

// A native method the host registers nothing for.
public class Unbound {
    static native int missing(int x);
}
