package oracle;

// Faults at a known depth for the error report's call stack.
public class Failing {
    static int inner() {
        int[] a = new int[1];
        return a[3];
    }

    static int outer() { return inner() + 1; }

    static int deep(int n) { return n == 0 ? inner() : deep(n - 1) + 1; }
}
