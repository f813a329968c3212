// What the script bindings ask of the learner event log: events written by scripts, what the current record
// says of the running activity (after the record's customisation), and the customisation itself (the
// Supervisor transaction's working copy while one is open). The engine installs the log it made; until then,
// and once that log is shut down, nothing is logged, the queries answer their empty values and customisations
// are made on a copy attached to nothing.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

namespace supapi {

class ScriptLog {
public:
    using String = QXString<char>;

    virtual ~ScriptLog();

    // The event type of a name (exact case), 255 for a name not among them.
    virtual unsigned char stringToType(const String& /*name*/) { return 255; }
    // Adds an event to the current record.
    virtual void logEvent(const String& /*name*/, unsigned char /*type*/, const IVariant& /*data*/) {}
    // The current record's start time, seconds since 1970; false while there is no log.
    virtual bool currentLogStartTime(uint64_t& /*seconds*/) { return false; }
    virtual String currentLogName() { return String(); }
    virtual bool currentLogScoring() { return false; }
    virtual String currentLogCategory() { return String(); }
    virtual int32_t currentLogDifficulty() { return 0; }

    // The customisation: name modes 0 none, 1 prefix, 2 suffix, 3 replace; score modes 0 none, 1 not scored,
    // 2 scored; other modes are stored as 0, and a category that is not allowed is not stored.
    virtual void customize(const String& /*category*/, const String& /*name*/, int32_t /*nameMode*/,
                           int32_t /*scoreMode*/) {}
    virtual void clearCustomization() {}
    virtual void customizeName(const String& /*name*/, int32_t /*nameMode*/) {}
    // An empty text clears the custom category; an allowed one is set; any other changes nothing.
    virtual void customizeCategory(const String& /*category*/) {}
    virtual void customizeScore(int32_t /*scoreMode*/) {}

    // A fault the program met while a learner works (a script that failed, an activity that cannot start),
    // recorded as an "Error" event in the current activity's record, which the server receives with the
    // record: its name is `kind` ("ScriptError", "ActivityCannotStart"), its data a dictionary of "Where" (a
    // class, method and line; an activity) and "Message". Each kind and place once per activity. `now`:
    // logged before the call returns (a fault the learner is then logged off over: the log-off closes the
    // record and sends it); otherwise logged from a worker, so that a caller holding its own locks (the
    // script machine's) never waits for the learner log. Nothing while no learner log runs.
    virtual void recordFault(const String& /*kind*/, const String& /*where*/, const String& /*message*/,
                             bool /*now*/) {}

    // The installed log (not owned), or the null one; null puts the null one back.
    static void install(ScriptLog* log);
    static ScriptLog& installed();
};

} // namespace supapi
