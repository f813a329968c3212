package sample;

public class Derived extends Base {
    int c;
    String label;
    public Derived(int start) { c = start; }
    public void run() { c++; }
    public void extra() { run(); }
    protected void finalize() {}
}
