package Garden;

// The goodbye scene: nothing to do.
public class Done {
    public Done(int scene) {
    }
}
