package kex.lang;

public class Object {
    public Object() {}
    public int hash() { return 7; }
}
