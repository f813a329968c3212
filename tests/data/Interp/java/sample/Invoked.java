package sample;

// Called through the Supervisor's script invoker: every call is made on a new object.
public class Invoked {
    int calls;

    public int bump() {
        calls = calls + 1;
        return calls;
    }

    public int add(int a, int b) { return a + b; }
}
