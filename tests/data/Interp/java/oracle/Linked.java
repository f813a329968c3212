package oracle;

// Objects for the collector: reference fields, a long beside them and a static field that keeps objects alive.
public class Linked {
    static Linked kept;
    static int made;
    Linked next;
    Object other;
    long wide;
    int id;

    public Linked() { made++; }

    public Linked(int id) { this.id = id; made++; }

    static int keepOne() { kept = new Linked(1); return 0; }

    // Two objects that refer to each other and that nothing else reaches.
    static int makeCycle() {
        Linked a = new Linked(2);
        Linked b = new Linked(3);
        a.next = b;
        b.next = a;
        return 0;
    }
}
