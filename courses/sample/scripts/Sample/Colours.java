package Sample;

// "Colours": three shapes to drag onto the targets of their colours. Each target takes only its own shape
// (AcceptDropItems) and calls onPlaced when a drop has settled, with the shape's drop name; the activity
// completes when all three are in place.
public class Colours extends Activity {
    private boolean m_red;
    private boolean m_green;
    private boolean m_blue;

    public Colours(int scene) {
        super(scene);
    }

    // OnDropCompleted of the three targets.
    public void onPlaced(int target, String item, int shape) {
        if ("Red".equals(item))
            m_red = true;
        else if ("Green".equals(item))
            m_green = true;
        else if ("Blue".equals(item))
            m_blue = true;
        if (m_red && m_green && m_blue)
            complete();
    }
}
