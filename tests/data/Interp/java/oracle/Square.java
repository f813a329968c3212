package oracle;

public class Square extends Shape {
    long big = -9000000000L;

    public Square() { super(4); }

    int describe() { return super.describe() + 1; }
}
