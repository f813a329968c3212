package sample;

import com.orrindal.Point2d;
import com.orrindal.Rect;
import com.orrindal.Scrollbar;
import com.orrindal.Scroller;

// A script driving scroll bars and scrolling forms through the host's natives.
public class ScrollScript {
    static int range(int b, float lo, float hi) { Scrollbar.setMinMax(b, lo, hi); return 1; }
    static float min(int b) { return Scrollbar.getMin(b); }
    static float max(int b) { return Scrollbar.getMax(b); }
    static float value(int b, float v) { Scrollbar.setValue(b, v); return Scrollbar.getValue(b); }
    static float unit(int b, float v) { Scrollbar.setUnitInc(b, v); return Scrollbar.getUnitInc(b); }
    static float page(int b, float v) { Scrollbar.setPageInc(b, v); return Scrollbar.getPageInc(b); }

    static int scrollTo(int f, float x, float y) { Scroller._scrollTo(f, x, y); return 1; }
    static int scrollBy(int f, float dx, float dy) { Scroller._scrollBy(f, dx, dy); return 1; }
    static int scrollToEnum(int f, int position) { Scroller._scrollToEnum(f, position); return 1; }
    static float pointAxis(int f, int axis) {
        Point2d p = Scroller._getScrollPoint(f);
        return axis == 0 ? p.x : p.y;
    }
    // Side 0 left, 1 top, 2 right, 3 bottom.
    static float contentSide(int f, int side) {
        Rect r = Scroller._getContentRect(f);
        return side == 0 ? r.left : (side == 1 ? r.top : (side == 2 ? r.right : r.bottom));
    }
}
