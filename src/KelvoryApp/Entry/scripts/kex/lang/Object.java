package kex.lang;

// The root of every script class.
public class Object {
    public Object() {}
}
