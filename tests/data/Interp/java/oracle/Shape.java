package oracle;

// A small hierarchy for virtual, super and static calls and for fields of every width.
public class Shape {
    static int created;
    static long total = 5000000000L;
    static double scale = 1.5;
    int sides;
    long area;
    double weight;
    float ratio;
    Shape next;

    public Shape(int sides) {
        this.sides = sides;
        created++;
    }

    int describe() { return sides * 10; }

    int twice() { return describe() * 2; }

    static int count() { return created; }
}
