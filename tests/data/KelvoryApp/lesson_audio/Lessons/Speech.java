package Lessons;

import com.orrindal.Scene;

// The script of the spoken lesson, made with the lesson's node when the lesson loads: it pauses, resumes and
// ends its own lesson, with its sound.
public class Speech {
    static int node;

    public Speech(int scene) {
        node = scene;
    }

    static void pause() {
        Scene.pause(node);
    }

    static void resume() {
        Scene.resume(node);
    }

    static void end() {
        Scene.terminateScene(node);
    }
}
