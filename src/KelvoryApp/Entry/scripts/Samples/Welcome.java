package Samples;

import com.orrindal.Group;
import com.orrindal.Node;

// The script of the sample scene "Samples.Welcome", made with the scene's node when the scene starts: it fills
// the scene's window with the script colour, so that the screen shows the script ran.
public class Welcome {
    public Welcome(int scene) {
        int window = Group.getNode(Group.getNode(scene, "ViewGroup"), "DefaultView");
        if (window != 0)
            Node.setProp(window, "BGFillColor", "48,160,80,255");
    }
}
