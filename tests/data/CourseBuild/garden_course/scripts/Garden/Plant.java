package Garden;

import com.orrindal.Data;
import com.orrindal.Group;
import com.orrindal.IAdmin;
import com.orrindal.Scene;
import com.orrindal.Supervisor;
import com.orrindal.Variant;
import com.orrindal.VisualText;

// Each press of "Plant" counts a flower; a gardener plants two at a time. The count goes into the learner's
// data (Garden.Flowers), which the routing reads; the third flower completes the activity.
public class Plant {
    private final int m_content;
    private int m_flowers;

    public Plant(int scene) {
        m_content = Scene.getContentNode(scene);
    }

    public void onPlant(int button, int event) {
        boolean gardener = IAdmin.hasPermission(IAdmin.instance(), "gardener");
        m_flowers += gardener ? 2 : 1;
        VisualText.setText(Group.getNode(m_content, "Count"), "Flowers: ".concat(Integer.toString(m_flowers)));
        int learner = Supervisor.getLoggedInOid();
        Variant.setInt(Data.getVariant(Supervisor.getData(learner), "Garden", "Flowers"), m_flowers);
        if (m_flowers >= 3) {
            Supervisor.saveData(learner);
            Supervisor.CompleteCurrentActivity(learner, true);
        }
    }
}
