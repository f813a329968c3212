package sample;

// Methods whose code shows each rewrite: both switches after prefixes of 1 to 4 bytes, fused pairs, a jump to
// an idiv, iinc forms and the constants of every kind.
public class Code {
    static int table1(int k) { switch (k) { case 1: return 10; case 2: return 20; case 3: return 30; default: return 0; } }
    static int table2(int k) { switch (-k) { case 1: return 10; case 2: return 20; case 3: return 30; default: return 0; } }
    static int table3(int k) { switch (k + 1) { case 1: return 10; case 2: return 20; case 3: return 30; default: return 0; } }
    static int table4(int k) { switch (k + 100) { case 1: return 10; case 2: return 20; case 3: return 30; default: return 0; } }
    static int look1(int k) { switch (k) { case 100: return 1; case 5000: return 2; case -7: return 3; default: return 4; } }
    static int look2(int k) { switch (-k) { case 100: return 1; case 5000: return 2; case -7: return 3; default: return 4; } }
    static int look3(int k) { switch (k + 1) { case 100: return 1; case 5000: return 2; case -7: return 3; default: return 4; } }
    static int look4(int k) { switch (k + 100) { case 100: return 1; case 5000: return 2; case -7: return 3; default: return 4; } }
    static int divide(int x, boolean c, int a, int b) { return x / (c ? a : b); }
    static int fused(int x, int y) { return x / y; }
    static int fusedFar(int p0, int p1, int p2, int p3, int p4) { return p0 / p4; }
    static int loop(int n) {
        int t = 0;
        for (int i = 0; i < n; i++) t += i;
        return t;
    }
    static int incLoad(int a) { a += 1; return a; }
    static int incLoadFar(int p0, int p1, int p2, int p3, int p4, int p5) { p5 += 2; return p5; }
    static int wideInc(int a) { a += 1000; return a; }
    static int constants(int p) {
        long[] big = new long[3];
        int[][] grid = new int[2][3];
        String s = "text";
        double d = 2.5;
        long q = 123456789012L;
        float f = 1.5f;
        int w = 100000;
        int[] many = new int[300];
        many[0] = p;
        return many[0] + big.length + grid.length + s.hashCode() + (int) d + (int) q + (int) f + w;
    }
}
