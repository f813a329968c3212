package Languages;

import com.orrindal.Group;
import com.orrindal.Scene;
import com.orrindal.Supervisor;
import com.orrindal.VisualText;

// The last scene: says goodbye by first name; "Log off" hands over to the program's log-off.
public class Goodbye {
    private final int m_content;

    public Goodbye(int scene) {
        m_content = Scene.getContentNode(scene);
        VisualText.setText(Group.getNode(m_content, "Goodbye"),
                           "Auf Wiedersehen, ".concat(Learner.firstName()).concat("! До свидания · 再见"));
    }

    // OnTriggered of the "Log off" button.
    public void onLogoff(int button, int event) {
        Supervisor.saveData(Learner.id());
        Supervisor.RunLogoff(Learner.id());
    }
}
