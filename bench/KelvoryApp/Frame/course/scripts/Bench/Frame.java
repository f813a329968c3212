package Bench;

import com.orrindal.AudioTrack;
import com.orrindal.Group;
import com.orrindal.Node;
import com.orrindal.Scene;

// "Bench.Frame": the frame benchmark's scene. The speech starts with the scene; every pointer move over the
// scene reaches onMove, which counts it and shows or hides the marker by the count's parity (the benchmark
// reads the marker's visibility to know that the moves reached the script).
public class Frame {
    private final int m_scene;
    private final int m_content;
    private int m_marker;
    private int m_moves;

    public Frame(int scene) {
        m_scene = scene;
        m_content = Scene.getContentNode(scene);
    }

    // OnSceneStart.
    public void onStart(int reason) {
        m_marker = Group.getNode(m_content, "Marker");
        int speech = Group.getNode(m_content, "Speech");
        if (speech != 0)
            AudioTrack.play(speech);
    }

    // OnUIPointerMoved: the node under the pointer and the event.
    public boolean onMove(String node, int event) {
        m_moves++;
        if (m_marker != 0)
            Node.setProp(m_marker, "Visible", (m_moves & 1) == 0 ? "true" : "false");
        return false;
    }
}
