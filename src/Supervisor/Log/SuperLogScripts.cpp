// The learner event log as the script natives reach it (supapi::ScriptLog), and the faults the program
// records in it for the server.
#include <mutex>
#include <set>
#include <tuple>

#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Log/SuperLog.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"

namespace superengine {

namespace {

using FaultKey = std::tuple<QXString<char>, QXString<char>, QXString<char>>;

// The faults already recorded for the current activity (activity path, kind, where), and that activity.
struct RecordedFaults {
    // Held for the whole check-and-insert in recordFaultEvent, since faults arrive from worker
    // threads as well as from callers that pass now.
    std::mutex mutex;
    std::set<FaultKey> keys;
    QXString<char> activity;
};

RecordedFaults& recordedFaults() {
    static RecordedFaults* faults = new RecordedFaults; // never destroyed: a worker may record at exit
    return *faults;
}

// Logs the fault as an "Error" event unless the same kind and place was recorded in this activity. The record
// goes to the server when it closes (at the next activity, or at the log-off that follows a fault the learner
// leaves the activity over).
struct FaultNote {
    QXString<char> kind, where, message;
};

// Takes the activity path, checks the fault against the set and logs only a first occurrence. A
// fault met twice in activity A gives one event; once a fault has been recorded in B, the same
// fault back in A is logged again, because the set keeps only the latest activity's keys.
void recordFaultEvent(FaultNote note) {
    const QXString<char>& kind = note.kind;
    const QXString<char>& where = note.where;
    const QXString<char>& message = note.message;
    // Read when this function runs, so a fault queued by recordFault counts under the activity
    // that is current once the worker gets to it.
    const QXString<char> activity = supapi::SupervisorServices::installed().BuildCurrentActivityString();
    {
        RecordedFaults& faults = recordedFaults();
        std::lock_guard<std::mutex> hold(faults.mutex);
        if (activity != faults.activity) {
            faults.keys.clear();
            faults.activity = activity;
        }
        // emplace gives false in second when the key is already there. The message is not in the
        // key, so a repeat with another text is dropped and the first text stands.
        if (!faults.keys.emplace(activity, kind, where).second)
            return;
    }
    // The lock has ended by here, so the event is logged without the mutex held.
    CountedPointer<VDictionary> data(new VDictionary);
    (*data)["Where"] = IVariant(where);
    (*data)["Message"] = IVariant(message);
    QX_LOG(AppLog::kNote, "Supervisor", "SuperLog", "recordFault",
           "Recorded for the server in the learner log: "
               << kind << " at " << where << " ("
               << (activity.empty() ? QXString<char>("no activity") : activity) << ")");
    ISuperLog::LogEvent(kind, SuperLogTypes::stringToType("Error"), IVariant(data));
}

// Keeps 1, 2 and 3 and turns any other number a script passes, such as 4 or -1, into 0.
int32_t nameModeOf(int32_t mode) {
    return mode >= 1 && mode <= 3 ? mode : 0;
}

int32_t scoreModeOf(int32_t mode) {
    return mode == 1 || mode == 2 ? mode : 0;
}

void reset(LogRecordCustomization& custom) {
    custom.m_nameMode = 0;
    custom.m_nameText.clear();
    custom.m_category.clear();
    custom.m_scoringMode = 0;
}

} // namespace

// Yields null for an installed log of another class and for one already shut down, so each caller
// has to test the result.
SuperLog* SuperLogScripts::running() {
    auto* log = dynamic_cast<SuperLog*>(&ISuperLog::installed());
    return log != nullptr && !log->isShutDown() ? log : nullptr;
}

// With no running log the caller gets a detached object, so the setters below need no null test
// and their changes are lost when it is released.
CountedPointer<LogRecordCustomization> SuperLogScripts::customization() {
    if (SuperLog* log = running())
        return log->GetCustomization();
    return CountedPointer<LogRecordCustomization>(new LogRecordCustomization);
}

void SuperLogScripts::logEvent(const String& name, unsigned char type, const IVariant& data) {
    ISuperLog::LogEvent(name, type, data);
}

// Drops the fault when no log is running. With now it is handled on the calling thread before the
// return; otherwise it is queued, and lost if there is no thread policy.
void SuperLogScripts::recordFault(const String& kind, const String& where, const String& message, bool now) {
    if (running() == nullptr)
        return;
    if (now) {
        recordFaultEvent(FaultNote{kind, where, message});
        return;
    }
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy();
    if (policy)
        policy->submit(new IBackgroundWork(
            new FuncHandleGA1(&recordFaultEvent, FaultNote{kind, where, message}), "SuperLog::recordFault"));
}

// Leaves seconds untouched when it returns false.
bool SuperLogScripts::currentLogStartTime(uint64_t& seconds) {
    SuperLog* log = running();
    if (log == nullptr)
        return false;
    seconds = log->GetCurrentLogStartTime();
    return true;
}

SuperLogScripts::String SuperLogScripts::currentLogName() {
    SuperLog* log = running();
    return log != nullptr ? log->GetCurrentLogName() : String();
}

bool SuperLogScripts::currentLogScoring() {
    SuperLog* log = running();
    return log != nullptr && log->GetCurrentLogScoring();
}

SuperLogScripts::String SuperLogScripts::currentLogCategory() {
    SuperLog* log = running();
    return log != nullptr ? log->GetCurrentLogCategory() : String();
}

int32_t SuperLogScripts::currentLogDifficulty() {
    SuperLog* log = running();
    return log != nullptr ? log->GetCurrentLogDifficulty() : 0;
}

// Resets first, so a category that is not allowed ends up empty here, whereas customizeCategory
// keeps the earlier one.
void SuperLogScripts::customize(const String& category, const String& name, int32_t nameMode, int32_t scoreMode) {
    CountedPointer<LogRecordCustomization> custom = customization();
    reset(*custom);
    custom->m_nameText = name;
    custom->m_nameMode = nameModeOf(nameMode);
    if (IActivityInformation::IsAllowedCategory(category))
        custom->m_category = category;
    custom->m_scoringMode = scoreModeOf(scoreMode);
}

void SuperLogScripts::clearCustomization() {
    reset(*customization());
}

void SuperLogScripts::customizeName(const String& name, int32_t nameMode) {
    CountedPointer<LogRecordCustomization> custom = customization();
    custom->m_nameText = name;
    custom->m_nameMode = nameModeOf(nameMode);
}

// Empty text clears the category, an allowed one replaces it and a refused one changes nothing.
void SuperLogScripts::customizeCategory(const String& category) {
    CountedPointer<LogRecordCustomization> custom = customization();
    if (category.empty())
        custom->m_category.clear();
    else if (IActivityInformation::IsAllowedCategory(category))
        custom->m_category = category;
}

void SuperLogScripts::customizeScore(int32_t scoreMode) {
    customization()->m_scoringMode = scoreModeOf(scoreMode);
}

} // namespace superengine
