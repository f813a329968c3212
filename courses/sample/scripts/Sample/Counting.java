package Sample;

import com.orrindal.AudioTrack;
import com.orrindal.Supervisor;
import com.orrindal.Variant;

// "Counting": five apples come in while the speech counts them; the learner presses the button of the number.
// Every press is logged as an answer; the right one (5) writes the score into Sample.CountingScore (100, less
// 25 for each wrong press before it, never below 25) and completes the activity.
public class Counting extends Activity {
    private int m_wrong;

    public Counting(int scene) {
        super(scene);
    }

    // OnSceneStart: the speech starts with the scene.
    public void onStart(int reason) {
        int speech = node("Speech");
        if (speech != 0)
            AudioTrack.play(speech);
    }

    // OnTriggered of the button "5".
    public void onRight(int button, int event) {
        Supervisor.LogAssessment(Learner.id(), "Counting", true);
        int score = 100 - 25 * m_wrong;
        Variant.setInt(Learner.value(Learner.SAMPLE, "CountingScore"), score < 25 ? 25 : score);
        complete();
    }

    // OnTriggered of the other number buttons.
    public void onWrong(int button, int event) {
        Supervisor.LogAssessment(Learner.id(), "Counting", false);
        m_wrong++;
    }
}
