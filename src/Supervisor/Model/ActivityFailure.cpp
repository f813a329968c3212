#include "Supervisor/Model/ActivityFailure.h"

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Supervisor/Api/ScriptLog.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"

namespace activityfailure {

QXString<char> missingAssetsCause() {
    const SearchPathReport report = AssetStoreReport::searchPath();
    if (report.networkIsTheCause())
        return QXString<char>();
    return "what it needs is in none of the stores Orrindal looks in: " +
           (report.stores.empty() ? QXString<char>("none") : report.stores);
}

void tellActivityCannotStart(const QXString<char>& activity, const QXString<char>& cause) {
    const QXString<char> name = activity.empty() ? QXString<char>("(unnamed)") : activity;
    const SearchPathReport report = AssetStoreReport::searchPath();
    const bool network = cause.empty() || report.networkIsTheCause();
    const QXString<char> said =
        cause.empty() ? QXString<char>("the network could not bring what it needs") : cause;
    QX_LOG(AppLog::kError, "Supervisor", "ActivityFailure", "tellActivityCannotStart",
           "The activity " << name << " cannot start: " << said);
    // The record goes to the server before the learner is logged off (and before the box waits for her).
    supapi::ScriptLog::installed().recordFault("ActivityCannotStart", name, said, true);
    const QXString<char> damage = AssetStoreReport::damageMessage();
    if (network && !damage.empty()) {
        // A file of this computer is damaged, and the server that would mend it cannot be asked: that is the
        // cause, not an activity never viewed.
        OS_MessageBox("A file of this computer is damaged",
                      "The activity " + name + " cannot start. " + damage +
                          "\n\nOrrindal will log off and save your progress.",
                      1);
        return;
    }
    if (network) {
        // The network is the cause: the curriculum's own boxes say so.
        if (AssetStoreMgr::IsPackStoreOnline())
            OS_MessageBox("Network error",
                          "Please check your network connection and try again.\n\n"
                          "Orrindal will log off and attempt to save progress.",
                          1);
        else
            OS_MessageBox("Running offline (no network)",
                          "You cannot visit activities that you have not viewed previously.\n\n"
                          "Orrindal will log off and attempt to save progress.",
                          1);
        return;
    }
    OS_MessageBox(
        kCaption,
        "The activity " + name + " cannot start: " + said +
            ".\n\nOrrindal will log off and save your progress. Please tell your teacher (the course "
            "server receives a note of it with your work).",
        1);
}

} // namespace activityfailure
