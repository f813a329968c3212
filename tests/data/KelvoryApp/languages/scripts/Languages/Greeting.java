package Languages;

import com.orrindal.Group;
import com.orrindal.Scene;
import com.orrindal.SingleLineEdit;
import com.orrindal.Supervisor;
import com.orrindal.Variant;
import com.orrindal.VisualText;

// Greets the learner by first name in a line of several languages. "OK" takes the nickname the learner typed:
// it goes into the learner's data (with its length and its last character as Java counts them) and into the
// learner log as an answer's name, and the activity ends.
public class Greeting {
    private final int m_scene;
    private final int m_content;
    private boolean m_done;

    public Greeting(int scene) {
        m_scene = scene;
        m_content = Scene.getContentNode(scene);
        VisualText.setText(Group.getNode(m_content, "Greeting"),
                           "Grüß dich, ".concat(Learner.firstName()).concat("! Γειά σου · Привет · 你好"));
    }

    // OnTriggered of the "OK" button.
    public void onSave(int button, int event) {
        if (m_done)
            return;
        String nickname = SingleLineEdit.getText(Group.getNode(m_content, "Form.NicknameField"));
        if (nickname == null || nickname.length() == 0)
            return;
        m_done = true;
        Scene.enableInput(m_scene, false);
        int learner = Learner.id();
        int length = nickname.length();
        Variant.setString(Learner.value("Profile", "Nickname"), nickname);
        Variant.setInt(Learner.value("Profile", "NicknameLength"), length);
        Variant.setString(Learner.value("Profile", "NicknameLast"), nickname.substring(length - 1, length));
        Supervisor.LogAssessment(learner, nickname, true);
        Supervisor.saveData(learner);
        Supervisor.CompleteCurrentActivity(learner, true);
    }
}
