package sample;

import com.orrindal.ButtonBehavior;
import com.orrindal.DragBehavior;
import com.orrindal.DropBehavior;
import com.orrindal.RadioButtonBehavior;
import com.orrindal.Rect;

// A script driving button, radio-group, drag and drop behaviours through the host's natives.
public class BehaviorScript {
    static int setState(int b, int state) { ButtonBehavior.setState(b, state); return 1; }
    static boolean isToggle(int b) { return ButtonBehavior._isToggleButton(b); }
    static boolean checked(int b) { return ButtonBehavior._isChecked(b); }
    static boolean setChecked(int b, boolean down) { ButtonBehavior._setChecked(b, down); return ButtonBehavior._isChecked(b); }
    static int accept(int d, String names) { DropBehavior.acceptFrom(d, names); return 1; }
    static int setInsets(int d, float l, float t, float r, float b) {
        Rect rect = new Rect();
        rect.left = l;
        rect.top = t;
        rect.right = r;
        rect.bottom = b;
        DropBehavior.setInsets(d, rect);
        return 1;
    }
    static int setInsetsNull(int d) { DropBehavior.setInsets(d, null); return 1; }
    // The insets read back as "left top right bottom" hundredths, each below 100.
    static int insets(int d) {
        Rect r = DropBehavior.getInsets(d);
        return ((int) r.left * 100 + (int) r.top) * 10000 + (int) r.right * 100 + (int) r.bottom;
    }
    static int activate(int g, int component) { RadioButtonBehavior.setActiveButton(g, component); return RadioButtonBehavior._getActiveButtonByIndex(g); }
    static int activateIndex(int g, int i) { RadioButtonBehavior._setActiveButtonByIndex(g, i); return RadioButtonBehavior._getActiveButtonByIndex(g); }
    static int abort(int d) { DragBehavior._abortDrag(d); return 1; }
}
