package oracle;

// Fields of every kind for the host's field access by name and by path.
public class Fields {
    int number;
    boolean flag;
    float ratio;
    long big;
    double precise;
    String name;
    String[] words;
    Fields child;
    int[] ints;
    boolean[] bools;
    char[] chars;
    Object list;
    int externA;
    int plainB;
    int externC;

    public Fields() {
        number = 7;
        flag = true;
        ratio = 0.5f;
        name = "top";
        words = new String[3];
        words[0] = "zero";
        words[1] = "one";
        words[2] = "two";
        ints = new int[] {4, -5, 6};
        bools = new boolean[] {false, true};
        chars = new char[] {'a', (char) 200};
        child = new Fields(1);
    }

    public Fields(int depth) {
        number = 70 + depth;
        name = "child";
        if (depth < 40)
            child = new Fields(depth + 1);
    }
}
