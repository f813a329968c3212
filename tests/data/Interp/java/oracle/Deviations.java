package oracle;

// Behaviours where the script machine differs from java on purpose, and its faults.
public class Deviations {
    static int nanEqual(float x) { return x == x ? 1 : 0; }
    static int nanNotEqual(float x) { return x != x ? 1 : 0; }
    static int nanLess(float x) { return x < 1.0f ? 1 : 0; }
    static int nanGreater(double x) { return x > 1.0 ? 1 : 0; }
    static int toInt(float x) { return (int) x; }
    static int doubleToLongHigh(double x) { long l = (long) x; return (int) (l >>> 32); }
    static int divide(int a, int b) { return a / b; }
    static int remainder(long a, long b) { return (int) (a % b); }
    static int index(int i) { int[] a = new int[3]; return a[i]; }
    static int sameLiteral() { String a = "same"; String b = "same"; return a == b ? 1 : 0; }
    static int nullReceiver() { Shape s = null; return s.describe(); }
    static int forever(int n) { return forever(n + 1) + 1; }
    static int byteElement(int v) { byte[] b = new byte[1]; b[0] = (byte) v; return b[0]; }
    static int negativeSize(int n) { int[] a = new int[n]; return a.length; }
}
