package oracle;

// Methods whose bodies the tests register as natives.
public class Natives {
    static native int twice(int x);
    static native long swapWords(long x);
    static native void exitNow();
    static native int missing();
    static native long missingLong();
    static native void missingVoid();
    static native String greet(int n);
    static native void note(int n);

    static int useTwice(int x) { return twice(x) + 1; }
    static int useSwap() { long v = swapWords(0x0000000100000002L); return (int) v * 10 + (int) (v >>> 32); }
    static int useMissing() { missingVoid(); long v = missingLong(); return missing() + (int) v + 5; }
    static int exitMidway() { exitNow(); return 99; }
    static int exitDeep(int n) { return n == 0 ? exitMidway() : exitDeep(n - 1) + 1; }
    static String useGreet() { return greet(3); }
    static int greetLength() { return greet(5).length(); }
}
