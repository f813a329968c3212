package sample;

import com.orrindal.Node;
import com.orrindal.Scene;

// A script driving nodes through the host's natives.
public class SceneScript {
    static int typeOf(int node) { return Node.getNodeType(node); }
    static String nameOf(int node) { return Node.name(node); }
    static int hideAndAsk(int node) { Node.setVisible(node, false); return Node.isVisible(node) ? 1 : 0; }
    static int pauseScene(int scene) { Scene.pause(scene); return 5; }
}
