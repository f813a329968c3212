package oracle;

public class Finalized {
    int id;

    public Finalized(int id) { this.id = id; }

    static int make() { new Finalized(41); new Finalized(42); return 0; }

    protected void finalize() { Natives.note(id); }
}
