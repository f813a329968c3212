package sample;

public class Base {
    int a;
    long wide;
    static int counter;
    static double ratio;
    int b;
    public Base() {}
    public void run() {}
    public int calc(int x) { return x + a; }
    public int calc(long x) { return (int) x; }
}
