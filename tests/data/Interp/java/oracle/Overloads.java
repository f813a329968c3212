package oracle;

import com.orrindal.Scene;

// Overloaded methods chosen by the host's argument types, and the scene-loaded notification.
public class Overloads {
    static int notified;
    int last;

    public Overloads() {}

    void run() { last = 1; }
    void run(int x) { last = 2; }
    void mix(int a) { last = 10 + a; }
    void mix(float f) { last = 20; }
    void pair(int a, int b) { last = 30 + a + b; }
    void pair(long a, long b) { last = 40 + (int) a + (int) b; }
    void text(String s, int n) { last = s.length() * 100 + n; }
    void onSceneLoaded(Scene s) { notified++; last = 500; }
    static int value() { return 3; }
    int get() { return last; }
    long wideResult() { return 0x700000005L; }
    float floatResult() { return 2.5f; }
    String stringResult() { return "ok"; }
    String nullResult() { return null; }
    Overloads objectResult() { return this; }
}
