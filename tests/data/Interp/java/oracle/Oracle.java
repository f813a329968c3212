package oracle;

// Static methods without parameters returning int or String: the test runs each one in the script machine
// and compares with the same method run by java.
public class Oracle {
    static int[] primes = {2, 3, 5, 7, 11};
    static int seed;
    static {
        seed = primes[4] * 3;
    }

    static int intOverflow() {
        int a = Integer.MAX_VALUE;
        int b = a + 1;
        int c = a * 3;
        int d = Integer.MIN_VALUE - 1;
        return b ^ c ^ (d >>> 3) ^ -b;
    }

    static int intDivision() {
        int x = -17, y = 5;
        int min = Integer.MIN_VALUE;
        int m1 = -1;
        return (x / y) * 1000 + (x % y) * 100 + (min / m1 == min ? 7 : 0) + (min % m1) + (17 % -5) * 10;
    }

    static int longArithmetic() {
        long a = 0x7FFFFFFFFFFFFFFFL;
        long b = a + 1;
        long c = 123456789123L * 987654321L;
        long d = -77777777777L / 13;
        long e = -77777777777L % 13;
        long f = Long.MIN_VALUE / -1;
        long g = Long.MIN_VALUE % -1;
        long h = c & 0xFFFF0000FFFFL | (d ^ e);
        long all = b ^ c ^ d ^ e ^ f ^ g ^ h ^ -c;
        return (int) (all ^ (all >>> 32));
    }

    static int longCompare() {
        long a = 5000000000L, b = -5000000000L;
        int r = 0;
        if (a > b) r |= 1;
        if (b < a) r |= 2;
        if (a == 5000000000L) r |= 4;
        if (a != b) r |= 8;
        if (a >= a) r |= 16;
        if (b <= a) r |= 32;
        if (a < b) r |= 64;
        return r;
    }

    static int shifts() {
        int i = -123456;
        long l = -1234567890123L;
        int r = (i << 3) ^ (i >> 5) ^ (i >>> 7) ^ (i << 33) ^ (i >> -1);
        long s = (l << 13) ^ (l >> 17) ^ (l >>> 21) ^ (l << 65) ^ (l >>> 64) ^ (l >> 63);
        return r ^ (int) s ^ (int) (s >> 32);
    }

    static int floatArithmetic() {
        float a = 1.25f, b = -3.5f;
        float c = a * b + a / b - (a - b);
        float d = 7.5f % 2.0f;
        float e = -7.5f % 2.0f;
        float huge = 3.0e38f * 10.0f;
        int r = (int) (c * 1000.0f) + (int) (d * 100.0f) * 7 + (int) (e * 100.0f) * 11;
        if (huge > 1.0e38f) r += 100000;
        if (-c > 0) r += 1;
        return r;
    }

    static int doubleArithmetic() {
        double a = 1.0 / 3.0, b = -2.75;
        double c = a * b + a / b - (a - b);
        double d = 10.5 % 3.0;
        double tiny = 1e-300 * 1e-300;
        int r = (int) (c * 1000000.0) + (int) (d * 10.0) * 13;
        if (tiny == 0.0) r += 1000000;
        if (a < b) r += 5;
        if (a > b) r += 7;
        if (a <= b) r += 11;
        if (a >= b) r += 17;
        return r;
    }

    static int conversions() {
        int i = -1234567;
        long l = 9876543210L;
        float f = -12345.678f;
        double d = 98765.4321;
        int r = (int) l + (int) f + (int) d + (int) (long) f;
        long lf = (long) f + (long) d + (long) (float) l + (long) (double) l;
        r ^= (int) lf ^ (int) (lf >>> 32);
        r += (byte) i + (short) i + (char) i + (byte) 200 + (short) 40000 + (char) -1;
        r += (int) (float) i + (int) (double) i + (int) (float) d;
        r += (int) (2.9f) + (int) (-2.9f) + (int) (2.9) + (int) (-2.9);
        r += (int) (2.5e9);
        r += (int) (long) 1.0e19 >>> 1;
        return r;
    }

    static int branches() {
        int r = 0;
        int[] vals = {-2, -1, 0, 1, 2};
        for (int k = 0; k < vals.length; k++) {
            int v = vals[k];
            if (v == 0) r += 1;
            if (v != 0) r += 2;
            if (v < 0) r += 4;
            if (v >= 0) r += 8;
            if (v > 0) r += 16;
            if (v <= 0) r += 32;
            if (v == 1) r += 64;
            if (v != 1) r += 128;
            if (v < 1) r += 256;
            if (v >= 1) r += 512;
            if (v > 1) r += 1024;
            if (v <= 1) r += 2048;
        }
        Shape s = null;
        Shape t = new Shape(3);
        Shape u = t;
        if (s == null) r += 10000;
        if (t != null) r += 20000;
        if (t == u) r += 40000;
        if (t != s) r += 80000;
        return r;
    }

    static int table(int k) {
        switch (k) { case 1: return 10; case 2: return 20; case 3: return 30; case 5: return 50; default: return -1; }
    }
    static int tableShift1(int k) {
        int j = -k;
        switch (j) { case -3: return 7; case -2: return 8; case -1: return 9; default: return -2; }
    }
    static int tableShift2(int k) {
        switch (k + 1) { case 1: return 11; case 2: return 12; case 3: return 13; default: return -3; }
    }
    static int tableShift3(int k) {
        switch (k + 100) { case 101: return 21; case 102: return 22; case 103: return 23; default: return -4; }
    }
    static int lookup(int k) {
        switch (k) { case 100: return 1; case 5000: return 2; case -7: return 3; default: return 4; }
    }
    static int lookupShift1(int k) {
        switch (-k) { case -100: return 1; case -5000: return 2; case 7: return 3; default: return 4; }
    }
    static int lookupShift2(int k) {
        switch (k + 1) { case 101: return 1; case 5001: return 2; case -6: return 3; default: return 4; }
    }
    static int lookupShift3(int k) {
        switch (k + 100) { case 200: return 1; case 5100: return 2; case 93: return 3; default: return 4; }
    }

    static int switches() {
        int r = 0;
        int[] keys = {-100, -7, -3, -1, 0, 1, 2, 3, 4, 5, 6, 100, 5000, 99999};
        for (int i = 0; i < keys.length; i++) {
            int k = keys[i];
            r = r * 31 + table(k) + tableShift1(k) * 3 + tableShift2(k) * 5 + tableShift3(k) * 7;
            r = r * 31 + lookup(k) + lookupShift1(k) * 3 + lookupShift2(k) * 5 + lookupShift3(k) * 7;
        }
        return r;
    }

    static int pick(int x, boolean c, int a, int b) { return x / (c ? a : b); }

    static int conditionalDivide() {
        return pick(100, true, 7, 3) * 100 + pick(100, false, 7, 3) + pick(-99, true, -4, 2) * 10000;
    }

    static int incLoad() {
        int a = 5, b = 0, t = 0;
        for (int i = 0; i < 10; i++) {
            a += 3;
            t += a;
            b -= 100;
            t ^= b;
        }
        int p0 = 1, p1 = 2, p2 = 3, p3 = 4, p4 = 5;
        p4 += 7;
        t += p4;
        p4 += 1000;
        t += p4;
        return t + p0 + p1 + p2 + p3;
    }

    static int fields() {
        Shape a = new Shape(3);
        a.area = 7000000000L;
        a.weight = 2.25;
        a.ratio = 0.5f;
        Square b = new Square();
        b.next = a;
        b.area = a.area * 2;
        Shape.total += b.area;
        Shape.scale *= 2;
        long l = b.next.area + b.big + Shape.total;
        return (int) l ^ (int) (l >>> 32) + (int) (a.weight * 100) + (int) (a.ratio * 10) + b.next.sides
                + (int) Shape.scale;
    }

    static int arrays() {
        boolean[] z = new boolean[3];
        byte[] bs = new byte[4];
        char[] cs = new char[3];
        short[] ss = new short[3];
        int[] is = new int[3];
        long[] ls = new long[3];
        float[] fs = new float[2];
        double[] ds = new double[2];
        Shape[] os = new Shape[2];
        z[1] = true;
        bs[0] = (byte) 100;
        bs[1] = 3;
        cs[2] = 'x';
        ss[0] = (short) 40000;
        ss[1] = -2;
        is[2] = 123456789;
        ls[1] = -5000000000L;
        ls[2] = 5000000001L;
        fs[1] = 2.5f;
        ds[0] = -1.25;
        os[1] = new Shape(6);
        int r = (z[1] ? 1 : 0) + (z[0] ? 100 : 0) + bs[0] + bs[1] * 3 + cs[2] + ss[0] + ss[1] * 7 + is[2];
        long t = ls[0] + ls[1] + ls[2];
        r ^= (int) t ^ (int) (t >>> 32);
        r += (int) (fs[1] * 4) + (int) (ds[0] * 8) + os[1].sides + (os[0] == null ? 1000 : 0);
        r += z.length + bs.length * 10 + cs.length * 100 + ls.length * 1000 + os.length * 10000;
        return r;
    }

    static int multiArrays() {
        int[][] grid = new int[3][4];
        long[][][] cube = new long[2][3][2];
        double[][] ragged = new double[2][];
        ragged[1] = new double[5];
        Shape[][] shapes = new Shape[2][2];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++)
                grid[i][j] = i * 10 + j;
        cube[1][2][1] = 6000000000L;
        ragged[1][4] = 3.5;
        shapes[1][0] = new Shape(9);
        int r = grid[2][3] + grid[1][0] * 100 + grid.length * 1000 + grid[0].length * 10000;
        r += (int) (cube[1][2][1] / 1000) + cube.length + cube[0].length + cube[1][1].length;
        r += (int) ragged[1][4] + ragged[1].length + (ragged[0] == null ? 7 : 0);
        r += shapes[1][0].sides + (shapes[0][0] == null ? 3 : 0);
        return r;
    }

    static int calls() {
        int before = Shape.count();
        Shape s = new Shape(3);
        Shape q = new Square();
        Square direct = new Square();
        return s.describe() + q.describe() * 100 + q.twice() * 10000 + direct.describe() + (Shape.count() - before) * 1000000;
    }

    static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

    static long fact(long n) { return n <= 1 ? 1 : n * fact(n - 1); }

    static int recursion() {
        long f = fact(20);
        return fib(20) + (int) f + (int) (f >>> 32);
    }

    static int staticInit() { return seed + primes.length + primes[3]; }

    static String literal() { return "hello, world"; }

    static String emptyLiteral() { return ""; }

    static String nullString() { return null; }

    static String pickString() {
        String[] words = {"alpha", "beta", "gamma"};
        return words[fib(3) - 1];
    }

    static int stringMethods() {
        String s = "script";
        return s.length() * 1000 + s.charAt(0) + s.charAt(5);
    }

    static int instanceOf() {
        Shape a = new Shape(1);
        Shape b = new Square();
        Shape n = null;
        int r = 0;
        if (a instanceof Square) r += 1;
        if (b instanceof Square) r += 2;
        if (b instanceof Shape) r += 4;
        if (n instanceof Shape) r += 8;
        return r;
    }
}
