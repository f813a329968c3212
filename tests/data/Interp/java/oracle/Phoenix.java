package oracle;

// A finalizer that makes its object reachable again, and one that creates an object.
public class Phoenix {
    static Phoenix saved;
    static int finalized;
    static Linked made;
    Linked held;
    int makes;

    public Phoenix() { held = new Linked(9); }

    public Phoenix(int makes) { this.makes = makes; }

    protected void finalize() {
        finalized++;
        if (makes != 0)
            made = new Linked(makes);
        else
            saved = this;
    }
}
