package Sample;

import com.orrindal.Group;
import com.orrindal.IAdmin;
import com.orrindal.Scene;
import com.orrindal.Supervisor;

// What every scene script of the sample course starts from: the scene it was made for, its content group and
// the nodes in it by path, the completion of the learner's current activity (once), and the recording switch.
public class Activity {
    protected final int m_scene;
    protected final int m_content;
    private boolean m_completed;

    protected Activity(int scene) {
        m_scene = scene;
        m_content = Scene.getContentNode(scene);
    }

    // The node at `path` below the content group (names joined by "/"), or 0.
    protected int node(String path) {
        return Group.getNode(m_content, path);
    }

    // Completes the learner's current activity: the curriculum goes on to the next one.
    protected void complete() {
        if (m_completed)
            return;
        m_completed = true;
        Scene.enableInput(m_scene, false);
        int learner = Learner.id();
        Supervisor.saveData(learner);
        Supervisor.CompleteCurrentActivity(learner, true);
    }

    // Macro recording switched on (1) or off (0), where the installation lets the learner record: the
    // switch is passed through to the server as a command of the sample course's own ("macroRecordingOn",
    // "macroRecordingOff"), which the course server does not serve but names in its log.
    public void OnRecordMacro(int state) {
        IAdmin.RequestServer(state == 1 ? "macroRecordingOn" : "macroRecordingOff", null, true);
    }
}
