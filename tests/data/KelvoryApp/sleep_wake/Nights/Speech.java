package Nights;

// The script of the spoken lesson, made with the lesson's node when the lesson loads.
public class Speech {
    static int node;

    public Speech(int scene) {
        node = scene;
    }
}
