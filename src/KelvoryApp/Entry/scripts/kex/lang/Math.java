package kex.lang;

// Mathematics on doubles, and a random number generator.
public class Math {
    public static native double sin(double value);
    public static native double cos(double value);
    public static native double sqrt(double value);
    public static native double tan(double value);
    public static native double acos(double value);
    public static native double asin(double value);
    public static native double atan(double value);
    public static native double exp(double value);
    public static native double ceil(double value);
    public static native double floor(double value);
    public static native double ln(double value);
    public static native double log(double value);
    public static native double log10(double value);
    public static native double pow(double base, double exponent);
    public static native double atan2(double y, double x);
    public static native double atan2Degs(double y, double x);
    public static native float mod(float a, float b);
    public static native double rand();
    public static native void srand(int seed);
}
