package sample;

import com.orrindal.Sequence;
import com.orrindal.Timeline;
import com.orrindal.Timeline2;
import com.orrindal.timelineMarker;

// A script driving sequences, classic timelines and event timelines through the host's natives.
public class TimelineScript {
    static int loops(int s, int n) { Sequence.setNumLoops(s, n); return Sequence.getNumLoops(s); }
    static int loopsRemaining(int s) { return Sequence.getNumLoopsRemaining(s); }
    static int abort(int s) { Sequence.abort(s); return 1; }
    static int pauseSequence(int s) { Sequence.pause(s); return 1; }
    static int resumeSequence(int s) { Sequence.resume(s); return 1; }
    static int holdOf(int s, int i) { return Sequence.getHoldCount(s, i); }
    static int setHoldOf(int s, int i, int h) { Sequence.setHoldCount(s, i, h); return 1; }

    static int pauseTimeline(int t) { Timeline.pause(t); return 1; }
    static int resumeTimeline(int t) { Timeline.resume(t); return 1; }
    static int timelineTotal(int t) { return Timeline.getTotalTime(t); }
    static int lipSync(int t, int s, int actor) { Timeline.addLipSyncConnections(t, s, actor); return 1; }
    // The marker stubs answer 0, false, true, false.
    static int timelineMarkers(int t) {
        timelineMarker m = new timelineMarker();
        int out = Timeline._getNumMarkers(t);
        out = out * 2 + (Timeline._setMarker(t, m) ? 1 : 0);
        out = out * 2 + (Timeline._getMarker(t, null) ? 1 : 0);
        out = out * 2 + (Timeline._addMarker(t, m) ? 1 : 0);
        return out;
    }

    static int pause2(int t) { Timeline2.pause(t); return 1; }
    static int resume2(int t) { Timeline2.resume(t); return 1; }
    static int total2(int t) { return Timeline2.getTotalTime(t); }
    // 0, false, false, true, false as five bits.
    static int markers2(int t) {
        timelineMarker m = new timelineMarker();
        int out = Timeline2._getNumMarkers(t);
        out = out * 2 + (Timeline2._setTimeMarkers(t, new timelineMarker[] {m}) ? 1 : 0);
        out = out * 2 + (Timeline2._setMarker(t, m) ? 1 : 0);
        out = out * 2 + (Timeline2._getMarker(t, m) ? 1 : 0);
        out = out * 2 + (Timeline2._addMarker(t, null) ? 1 : 0);
        return out;
    }
    static boolean controller(int t, int node, String pin) { return Timeline2._addController(t, node, pin); }
    static boolean controllerPath(int t, String path) { return Timeline2._addControllerPath(t, path); }
    static int audioController(int t, String name) { return Timeline2._addAudioController(t, name); }
    static boolean propChange(int t, String path, int start, int variant) {
        PropChangeEvent e = new PropChangeEvent();
        e.m_ctrlrPath = path;
        e.m_startTime = start;
        e.m_variantResource = variant;
        return Timeline2._addEventPropCh(t, e);
    }
    static boolean interp(int t, String path, int start, int length) {
        InterpEvent e = new InterpEvent();
        e.m_ctrlrPath = path;
        e.m_startTime = start;
        if (length >= 0) {
            e.m_times = new int[length];
            e.m_values = new float[length];
            for (int i = 0; i < length; i++) {
                e.m_times[i] = 100 * i;
                e.m_values[i] = 10 * i;
            }
        }
        e.m_bezCurveType = 3;
        e.m_maxValue = 50;
        return Timeline2._addEventInterp(t, e);
    }
    static int audioEvent(int t, int track, String path, int start) { return Timeline2._addEventAudio(t, track, path, start); }
    static int pinConnection(int t, String from, String to, int start, int end) {
        return Timeline2._addPinConnection(t, from, to, start, end);
    }
}
