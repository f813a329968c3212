package Sample;

import com.orrindal.Variant;
import com.orrindal.VisualText;

// "Hello": greets the learner by their first name. "Next" writes where the learner goes on to, from their
// favourite in the learner data ("numbers": Counting, anything else: Colours), into Sample.Next, which the
// routing's decision after Hello reads, and completes the activity.
public class Hello extends Activity {
    public Hello(int scene) {
        super(scene);
        VisualText.setText(node("Greeting"), "Hello, ".concat(Learner.firstName()));
    }

    // OnTriggered of the "Next" button.
    public void onNext(int button, int event) {
        String favourite = Variant.toString(Learner.value(Learner.PROFILE, "Favourite"));
        String next = "numbers".equals(favourite) ? "Counting" : "Colours";
        Variant.setString(Learner.value(Learner.SAMPLE, "Next"), next);
        complete();
    }
}
