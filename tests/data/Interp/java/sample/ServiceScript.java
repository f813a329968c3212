package sample;

import com.orrindal.Dictionary;
import com.orrindal.IApp;
import com.orrindal.IAdmin;
import com.orrindal.IUserLogin;
import com.orrindal.VArray;
import com.orrindal.Variant;

// A scene script of the session's services: it logs in, authenticates and asks for domains through the natives,
// and records what the thread messages bring it (each handler reads the message's value through the Variant
// and Dictionary natives, and keeps the value's handle to show it is dead after the call).
public class ServiceScript {
    static int loadDef;
    static int loadDefs;
    static int statuses;
    static int completes;
    static int lastComplete;
    static int domainCalls;
    static int domainKeys;
    static int recordLogs;
    static int recordLogHandle;
    static int recordLogRetval;
    static int batchSends;
    static int discovers;
    static int discoverGroups;
    static int defaultDomainChanges;
    static int heldValue;

    public ServiceScript() {}

    public void LoginStatus(int v) {
        statuses = statuses + 1;
        heldValue = v;
    }
    public void IAdminLoadDef(int v) {
        loadDefs = loadDefs + 1;
        loadDef = Variant.toInt(v);
        heldValue = v;
    }
    public void IAdminComplete(int v) {
        completes = completes + 1;
        lastComplete = Variant.toInt(v);
    }
    public void IAdminHandleDomains(int v) {
        domainCalls = domainCalls + 1;
        domainKeys = Dictionary.getKeys(Variant.toDictionary(v)).length;
    }
    public void IAdminRecordLog(int v) {
        recordLogs = recordLogs + 1;
        int d = Variant.toDictionary(v);
        recordLogHandle = Variant.toInt(Dictionary.getVariant(d, "handle", false));
        recordLogRetval = Variant.toBoolean(Dictionary.getVariant(d, "retval", false)) ? 1 : 0;
    }
    public void EmailClientBatchSend(int v) {
        batchSends = batchSends + 1;
    }
    public void PeerQueryDiscover(int v) {
        discovers = discovers + 1;
        int d = Variant.toDictionary(v);
        discoverGroups = VArray.size(Variant.toVArray(Dictionary.getVariant(d, "groups", false)));
        heldValue = v;
    }
    public void ConfigDataDefaultDomainChanged(int v) {
        defaultDomainChanges = defaultDomainChanges + 1;
    }

    // What arrived: 0 loadDef, 1 loadDefs, 2 statuses, 3 completes, 4 lastComplete, 5 domainCalls, 6 domainKeys,
    // 7 recordLogs, 8 recordLogHandle, 9 recordLogRetval, 10 batchSends, 11 discovers, 12 discoverGroups,
    // 13 defaultDomainChanges, 14 the last value handle kept.
    static int stat(int which) {
        int[] all = {loadDef, loadDefs, statuses, completes, lastComplete, domainCalls, domainKeys, recordLogs,
                     recordLogHandle, recordLogRetval, batchSends, discovers, discoverGroups,
                     defaultDomainChanges, heldValue};
        return all[which];
    }
    static void reset() {
        loadDef = -100;
        loadDefs = 0;
        statuses = 0;
        completes = 0;
        lastComplete = -1;
        domainCalls = 0;
        domainKeys = -1;
        recordLogs = 0;
        recordLogHandle = -100;
        recordLogRetval = -1;
        batchSends = 0;
        discovers = 0;
        discoverGroups = -1;
        defaultDomainChanges = 0;
        heldValue = 0;
    }

    // The login scene's road: the controller's handle, a login that answers false at once.
    static int loginThrough(String name, String password, String domain) {
        int login = IApp.getUserLogin();
        boolean answered = IUserLogin.loginUser(login, name, password, domain);
        return answered ? -1 : login;
    }
    static String loginId(int login) { return IUserLogin.getLoginId(login); }
    static int authenticate(int admin, String user, String password) {
        return IAdmin.authenticate(admin, user, password, "oak.school", "kiosk");
    }
}
