package Sample;

import com.orrindal.Supervisor;
import com.orrindal.VisualText;

// The last scene of the sample course: says goodbye; "Log off" hands over to the program's log-off, which
// saves the learner's data, logs them off and shows the login scene again.
public class Logoff extends Activity {
    public Logoff(int scene) {
        super(scene);
        VisualText.setText(node("Goodbye"), "Well done, ".concat(Learner.firstName()).concat("!"));
    }

    // OnTriggered of the "Log off" button.
    public void onLogoff(int button, int event) {
        Supervisor.saveData(Learner.id());
        Supervisor.RunLogoff(Learner.id());
    }
}
