package sample;

import com.orrindal.Connection;
import com.orrindal.FactoryNumeric;
import com.orrindal.FactoryPath2d;
import com.orrindal.Point2d;

// A script driving path and numeric factory nodes through the host's natives.
public class FactoryScript {
    static boolean pausePath(int n) { FactoryPath2d.pause(n); return FactoryPath2d.isPaused(n); }
    static boolean resumePath(int n) { FactoryPath2d.resume(n); return FactoryPath2d.isPaused(n); }
    static float ptX(int n, int i) { Point2d p = FactoryPath2d.getPt(n, i); return p.x; }
    static float ptY(int n, int i) { Point2d p = FactoryPath2d.getPt(n, i); return p.y; }
    static int x(int n, int i) { return FactoryPath2d.getX(n, i); }
    static int y(int n, int i) { return FactoryPath2d.getY(n, i); }
    static float xf(int n, int i) { return FactoryPath2d.getXf(n, i); }
    static float yf(int n, int i) { return FactoryPath2d.getYf(n, i); }
    // Ops, drawn segments and points as three decimal fields.
    static int counts(int n) {
        return FactoryPath2d.getNumSegments(n) * 10000 + FactoryPath2d.getNumPathSegments(n) * 100
                + FactoryPath2d.getNumPoints(n);
    }
    static int setXY(int n, int i, float x, float y) { FactoryPath2d.setXY(n, i, x, y); return 1; }
    static int setXYDuration(int n, int i, float x, float y, float d) { FactoryPath2d.setXYDuration(n, i, x, y, d); return 1; }
    static int setSegment(int n, int s, float d) { FactoryPath2d.setSegmentDuration(n, s, d); return 1; }
    static float segment(int n, int s) { return FactoryPath2d.getSegmentDuration(n, s); }
    static boolean stop(int n, boolean on) { FactoryPath2d.setStopAtPathPoint(n, on); return FactoryPath2d.getStopAtPathPoint(n); }
    static float duration(int n, float d) { FactoryPath2d.setDuration(n, d); return FactoryPath2d.getDuration(n); }
    static float currentX(int n) { Point2d p = FactoryPath2d.getCurrentValue(n); return p.x; }
    static float currentY(int n) { Point2d p = FactoryPath2d.getCurrentValue(n); return p.y; }
    static float time(int n) { return FactoryPath2d.getCurrentTime(n); }
    static int setTime(int n, float t) { FactoryPath2d.setCurrentTime(n, t); return 1; }
    static int insert(int n, int i, float x, float y) { FactoryPath2d.insertPoint(n, i, x, y); return FactoryPath2d.getNumPoints(n); }
    static int remove(int n, int i) { FactoryPath2d.removePoint(n, i); return FactoryPath2d.getNumPoints(n); }
    static int removeAll(int n) { FactoryPath2d.removeAllPoints(n); return FactoryPath2d.getNumPoints(n); }

    static Connection make(String fromNode, String fromPin, String toNode, String toPin, String expression,
                           String fromCode, String toCode, int flags, float scale, float offset) {
        Connection c = new Connection();
        c.m_fromNodeName = fromNode;
        c.m_fromPinPropName = fromPin;
        c.m_toNodeName = toNode;
        c.m_toPinPropName = toPin;
        c.m_expression = expression;
        c.m_fromNodeCode = fromCode;
        c.m_toNodeCode = toCode;
        c.m_formatSpecifier = "%d";
        c.m_connFlags = flags;
        c.m_scaleBy = scale;
        c.m_offsetBy = offset;
        return c;
    }
    static int pathAdd(int n, String fromNode, String fromPin, String toNode, String toPin) {
        FactoryPath2d._addConnectionObj(n, make(fromNode, fromPin, toNode, toPin, "", "", "", 0, 1.0f, 0.0f));
        return FactoryPath2d.getNumConnections(n);
    }
    static int pathAddObject(int n, Object o) { FactoryPath2d._addConnectionObj(n, o); return FactoryPath2d.getNumConnections(n); }
    static int pathAddPoint(int n) { FactoryPath2d._addConnectionObj(n, new Point2d()); return 1; }
    static int addNullName(int n) { FactoryNumeric.addConnection(n, "", "Value", null, "Turn"); return 1; }
    static int numericAddNull(int n) { FactoryNumeric._addConnectionObj(n, null); return 1; }
    static int pathRemove(int n, int i) { FactoryPath2d._removeConnection(n, i); return FactoryPath2d.getNumConnections(n); }
    static int pathRemoveAll(int n) { FactoryPath2d._removeAllConnections(n); return FactoryPath2d.getNumConnections(n); }
    static Connection pathConnection(int n, int i) { return FactoryPath2d.getConnection(n, i); }

    static boolean pauseNumeric(int n) { FactoryNumeric.pause(n); return FactoryNumeric.isPaused(n); }
    static boolean resumeNumeric(int n) { FactoryNumeric.resume(n); return FactoryNumeric.isPaused(n); }
    static float start(int n) { return FactoryNumeric.getStartVal(n); }
    static float end(int n) { return FactoryNumeric.getEndVal(n); }
    static int setStart(int n, float v) { FactoryNumeric.setStartVal(n, v); return 1; }
    static int setEnd(int n, float v) { FactoryNumeric.setEndVal(n, v); return 1; }
    static float numericDuration(int n, float d) { FactoryNumeric.setDuration(n, d); return FactoryNumeric.getDuration(n); }
    static float value(int n) { return FactoryNumeric.getCurrentValue(n); }
    static float numericTime(int n) { return FactoryNumeric.getCurrentTime(n); }
    static int add(int n, String fromNode, String fromPin, String toNode, String toPin) {
        FactoryNumeric.addConnection(n, fromNode, fromPin, toNode, toPin);
        return FactoryNumeric.getNumConnections(n);
    }
    static int add2(int n, String fromNode, String fromPin, String toNode, String toPin, float scale, float offset,
                    String expression, int flags) {
        FactoryNumeric.addConnection2(n, fromNode, fromPin, toNode, toPin, scale, offset, expression, flags);
        return FactoryNumeric.getNumConnections(n);
    }
    static int numericAddObject(int n, Object o) { FactoryNumeric._addConnectionObj(n, o); return FactoryNumeric.getNumConnections(n); }
    static int numericRemove(int n, int i) { FactoryNumeric._removeConnection(n, i); return FactoryNumeric.getNumConnections(n); }
    static int numericRemoveAll(int n) { FactoryNumeric.removeAllConnections(n); return FactoryNumeric.getNumConnections(n); }
    static Connection numericConnection(int n, int i) { return FactoryNumeric.getConnection(n, i); }
    // A connection read back and appended again (to a path or a numeric node).
    static int roundTrip(int from, int i, int to, boolean toPath) {
        Connection c = FactoryNumeric.getConnection(from, i);
        if (toPath) {
            FactoryPath2d._addConnectionObj(to, c);
            return FactoryPath2d.getNumConnections(to);
        }
        FactoryNumeric._addConnectionObj(to, c);
        return FactoryNumeric.getNumConnections(to);
    }
}
