package Orrindal;

// The script of the default desktop, the empty scene the runtime shows when a request names no scene: made
// with the scene's node when the scene starts. The desktop shows nothing of its own, so it does nothing.
public class DefaultDesktop {
    public DefaultDesktop(int scene) {
    }
}
