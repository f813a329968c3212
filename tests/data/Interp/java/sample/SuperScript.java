package sample;

import com.orrindal.Data;
import com.orrindal.Dictionary;
import com.orrindal.LogEntry;
import com.orrindal.OrfAssessment;
import com.orrindal.SuperStartPoints;
import com.orrindal.Supervisor;
import com.orrindal.UserStatus;
import com.orrindal.Variant;

// A script of an activity using the curriculum engine, the learner data and the event log through their
// natives. Each method keeps locals in use across the native calls, so a wrong stack top shows as a wrong result.
// Texts are joined with String.concat (the machine's library has no StringBuilder).
public class SuperScript {
    static String join(String[] parts) {
        String out = "";
        for (int i = 0; i < parts.length; ++i)
            out = out.concat(parts[i]);
        return out;
    }
    static String text(int n) {
        int v = Variant.Create();
        Variant.setInt(v, n);
        String t = Variant.toString(v);
        Variant.Release(v);
        return t;
    }
    static String text(boolean b) {
        return b ? "true" : "false";
    }
    static String list(String[] texts) {
        if (texts == null)
            return "null";
        String out = "[";
        for (int i = 0; i < texts.length; ++i)
            out = join(new String[] {out, i == 0 ? "" : ",", texts[i]});
        return out.concat("]");
    }

    // Completes the current activity and answers what is current right after the call.
    static String complete(boolean downloadFirst) {
        int uid = Supervisor.getLoggedInOid();
        Supervisor.CompleteCurrentActivity(uid, downloadFirst);
        return join(new String[] {Supervisor.GetCurrentActivityInstanceName(uid), "|", text(uid)});
    }

    static String names(int levels) {
        int uid = Supervisor.getLoggedInOid();
        return join(new String[] {Supervisor.GetCurrentActivityName(uid), "|", Supervisor.GetDefaultActivityName(uid),
                                  "|", Supervisor.GetCurrentActivityInstanceName(uid), "|",
                                  Supervisor.GetParentActivityName(uid, levels), "|",
                                  Supervisor.GetCurrentActivityPath(uid), "|", Supervisor.GetRootActivityName(uid)});
    }

    static boolean execute(String path) {
        int uid = Supervisor.getLoggedInOid();
        return Supervisor.ExecuteActivity(uid, path);
    }

    static boolean range(String start, String stop, boolean before) {
        int uid = Supervisor.getLoggedInOid();
        boolean result = Supervisor.ExecuteActivityRange(uid, start, stop, before);
        return result && uid == Supervisor.getLoggedInOid();
    }

    static String startPoints(String path, boolean activities) {
        int uid = Supervisor.getLoggedInOid();
        SuperStartPoints points = Supervisor.GetStartPoints(uid, path, activities);
        return join(new String[] {text(points.m_deferred), " ", list(points.m_startPoints), " ", list(points.m_graphs),
                                  " ", list(points.m_activities)});
    }

    static String contextValue(int uid, String key) {
        int v = Supervisor.getRuntimeContext(uid, key);
        if (v == 0)
            return "0";
        String out = Variant.toString(v);
        Variant.Release(v);
        return out;
    }

    // Runtime-context merges inside a transaction that is rolled back, then outside one.
    static String context() {
        int uid = Supervisor.getLoggedInOid();
        Supervisor.clearRuntimeContext(uid);
        int value = Variant.Create();
        Variant.setString(value, "kept");
        boolean first = Supervisor.mergeRuntimeContext(uid, "a", value, false);
        Supervisor.beginTransaction(uid);
        Supervisor.beginTransaction(uid);
        Variant.setString(value, "changed");
        boolean again = Supervisor.mergeRuntimeContext(uid, "a", value, false);
        boolean over = Supervisor.mergeRuntimeContext(uid, "a", value, true);
        int d = Dictionary.Create();
        Dictionary.setString(d, "b", "inner");
        Supervisor.mergeRuntimeContextDict(uid, d, false);
        String inside = join(new String[] {contextValue(uid, "a"), ",", contextValue(uid, "b")});
        Supervisor.rollbackTransaction(uid);
        boolean stillOpen = Supervisor.inTransaction(uid);
        Supervisor.rollbackTransaction(uid);
        String after = join(new String[] {contextValue(uid, "a"), ",", contextValue(uid, "b"), ",",
                                          text(Supervisor.inTransaction(uid))});
        Supervisor.setRuntimeContext(uid, d);
        String replaced = join(new String[] {contextValue(uid, "a"), ",", contextValue(uid, "b")});
        boolean nullValue = Supervisor.mergeRuntimeContext(uid, "n", 0, true);
        Variant.clear(value);
        Supervisor.mergeRuntimeContext(uid, "n", value, true);
        String nulls = contextValue(uid, "n");
        Dictionary.Release(d);
        Variant.Release(value);
        return join(new String[] {text(first), " ", text(again), " ", text(over), " ", inside, " ", text(stillOpen), " ",
                                  after, " ", replaced, " ", text(nullValue), " ", nulls});
    }

    // The scene search, then the next Supervisor native of the same script.
    static String scenes(String filter) {
        String found = list(Supervisor.traverseForSceneActions(filter));
        int uid = Supervisor.getLoggedInOid();
        if (uid == -1)
            return found;
        return join(new String[] {found, " ", text(Supervisor.pathExists(uid, "Course.Unit.X")), " ",
                                  Supervisor.GetCurrentActivityPath(uid)});
    }

    // Every native with a user id: what each answers for `uid`.
    static String withUser(int uid) {
        int store = Supervisor.getData(uid);
        Supervisor.saveData(uid);
        Supervisor.SetSavePoint(uid, "a", "b");
        SuperStartPoints points = Supervisor.GetStartPoints(uid, "Course", true);
        Supervisor.LogAssessment(uid, "Answer", true);
        Supervisor.runPrediction(uid);
        Supervisor.DownloadNextActivity(uid);
        Supervisor.beginTransaction(uid);
        Supervisor.commitTransaction(uid);
        Supervisor.setDefaultActivityBehavior(uid, 16);
        Supervisor.addRangeToDownload(uid, "a", "b", true);
        Supervisor.downloadRanges(uid, false);
        Supervisor.clearDownloadRanges(uid);
        UserStatus.DoTimeBasedAction(uid);
        Supervisor.clearRuntimeContext(uid);
        int d = Dictionary.Create();
        Supervisor.setRuntimeContext(uid, d);
        Supervisor.mergeRuntimeContextDict(uid, d, true);
        Dictionary.Release(d);
        int v = Variant.Create();
        boolean merged = Supervisor.mergeRuntimeContext(uid, "k", v, true);
        Variant.Release(v);
        return join(new String[] {text(store != 0), " ", text(Supervisor.ExecuteActivity(uid, "Course.Unit.X")), " ",
                                  Supervisor.GetCurrentActivityName(uid), "|", Supervisor.GetDefaultActivityName(uid),
                                  "|", Supervisor.GetCurrentActivityInstanceName(uid), "|",
                                  Supervisor.GetParentActivityName(uid, 0), "|", Supervisor.GetCurrentActivityPath(uid),
                                  "|", Supervisor.GetRootActivityName(uid), " ",
                                  text(Supervisor.SetStopActivity(uid, "Course.Unit.Y", true)), " ",
                                  text(Supervisor.ExecuteActivityRange(uid, "Course.Unit.X", "", false)), " ",
                                  text(Supervisor.inTransaction(uid)), " ", text(merged), " ",
                                  text(Supervisor.getRuntimeContext(uid, "k")), " ",
                                  text(Supervisor.pathExists(uid, "Course")), " ", text(points.m_deferred),
                                  list(points.m_startPoints)});
    }

    // The default activity and the log-off, each posted to the Supervisor.
    static void post(int uid, boolean logoff) {
        if (logoff)
            Supervisor.RunLogoff(uid);
        else
            Supervisor.RunDefaultActivity(uid);
    }

    // The store of the logged-in learner: a value written, saved at once and read back.
    static String store(String module, String key, int value) {
        int uid = Supervisor.getLoggedInOid();
        int store = Supervisor.getData(uid);
        Data data = new Data(store);
        int v = Data.getVariant(store, module, key);
        Variant.setInt(v, value);
        Supervisor.SetSavePoint(uid, "ignored", "texts");
        return join(new String[] {text(Variant.toInt(Data.getVariant(store, module, key))), " ",
                                  text(Data.isDataNull(store, module, key)), " ", data.getSectionForAlias("none"), "|"});
    }

    static String setOOB(int store, String module, String key, String value, boolean isTransient) {
        Data data = new Data(store);
        Variant wrapper = new Variant();
        Variant.setString(wrapper.m_resource, value);
        data.setOOBData(module, key, wrapper, isTransient);
        Variant.Release(wrapper.m_resource);
        data.setOOBData(module, key.concat("Null"), null, isTransient);
        return "done";
    }

    static String alias(int store, String name) {
        Data data = new Data(store);
        return join(new String[] {data.getSectionForAlias(name), " ", list(data.getAliasInformation(name)), " ",
                                  text(Data.getAliasVariant(store, name))});
    }

    static String parameter(int store, String name) {
        return list(Data.getParameter(store, name));
    }

    // The event log: an entry with data and one without, then what the current record reports.
    static String log(String type, String name, String value) {
        Variant wrapper = new Variant();
        Variant.setString(wrapper.m_resource, value);
        LogEntry.superLog(type, name, wrapper);
        LogEntry.superLog(type, name.concat(" without data"), null);
        Variant.Release(wrapper.m_resource);
        return join(new String[] {LogEntry.getCurrentLogName(), "|", LogEntry.CurrentLogCategory(), "|",
                                  text(LogEntry.CurrentLogScoring()), "|", text(LogEntry.CurrentLogDifficulty())});
    }

    static String reported() {
        return join(new String[] {LogEntry.getCurrentLogName(), "|", LogEntry.CurrentLogCategory(), "|",
                                  text(LogEntry.CurrentLogScoring())});
    }

    static String customize(String category, String name, int nameMode, int scoreMode) {
        LogEntry.Customize(category, name, nameMode, scoreMode);
        return reported();
    }

    static String customizeParts(int step, String value, int mode) {
        if (step == 0)
            LogEntry.CustomizeName(value, mode);
        else if (step == 1)
            LogEntry.CustomizeCategory(value);
        else if (step == 2)
            LogEntry.CustomizeScore(mode);
        else
            LogEntry.ClearCustomization();
        return reported();
    }

    // A customisation made inside a Supervisor transaction, then committed or rolled back.
    static String customizeInTransaction(boolean commit) {
        int uid = Supervisor.getLoggedInOid();
        Supervisor.beginTransaction(uid);
        LogEntry.CustomizeName("Inside", 3);
        String inside = reported();
        if (commit)
            Supervisor.commitTransaction(uid);
        else
            Supervisor.rollbackTransaction(uid);
        return join(new String[] {inside, " ", reported()});
    }

    static int startField(int field) {
        int[] fields = LogEntry.getStartTimeForCurrentLog();
        return fields.length == 6 ? fields[field] : -1;
    }

    static String guid() {
        int v = OrfAssessment.CreateGuid();
        String out = Variant.toString(v);
        Variant.Release(v);
        return out;
    }
}
