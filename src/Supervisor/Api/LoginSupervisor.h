// What the login controller asks of the curriculum engine once the server accepted a learner: whether an
// engine is still registered for a user id, and the logged-in learner's engine with its load, the run data
// recorded after it, an extra start point from a routing file, the three persistence switches of a shared
// account, the location report and the pre-fetch of the first activity; at log-off (and when a login it had
// begun is undone), the user's engine shut down, with what the session switched off switched on again; at a
// login, engines left by an ended session ended. The engine installs its own; until
// then the null one has nothing loaded and loads nothing (Load answers 0).
#pragma once

#include <memory>
#include <vector>

#include "Utils/Text/QXString.h"

namespace supapi {

// One learner's engine as the login drives it.
class LearnerSupervisor {
public:
    virtual ~LearnerSupervisor();
    // 5 loaded; 0 already loaded or failed; 7 no routing from the cached versions; else the entry-point
    // status (4 none listed, 6 not in the local cache).
    virtual unsigned Load() { return 0; }
    // Records platform and run data in the learner data after a load.
    virtual void postLoadWork() {}
    // Adds an extra start point to the schedule's definition from a routing file: with a section name, a
    // start join node of that name leading to a graph over the section's definition; with an empty section,
    // a start join node leading to the node of section "main". Every node carries `userId`. False (nothing
    // added) when the file cannot be imported.
    virtual bool addStartFromRoutingFile(const QXString<char>& /*file*/, const QXString<char>& /*section*/,
                                         unsigned /*userId*/) {
        return false;
    }
    // A shared account's switches: the learner data is not saved, no event-log record is stored, no status
    // heartbeat is sent. Nothing switches them on again.
    virtual void disableDataSaving() {}
    virtual void disableEventLogStore() {}
    virtual void disableHeartbeat() {}
    // Reports the user's (new) network location to the status service.
    virtual void updateMyLocation() {}
    // Queues the pre-fetch of the first activity on the evaluator's own threads; false when the engine has
    // no evaluator.
    virtual bool PreFetchDefaultActivity(bool /*highPriority*/) { return false; }
};

class LoginSupervisor {
public:
    virtual ~LoginSupervisor();
    // Whether an engine is registered for the user id.
    virtual bool loaded(unsigned /*userId*/) { return false; }
    // The logged-in learner's engine, made when missing; IException when nobody is logged in.
    virtual std::shared_ptr<LearnerSupervisor> instance();
    // At log-off: saves the learner's data and shuts the user's engine down before returning; the
    // asynchronous form does the same on a worker. Nothing when no engine is registered for the user.
    virtual void shutdown(unsigned /*userId*/) {}
    virtual void shutdownAsync(unsigned /*userId*/) {}
    // At a login, before the new learner's engine is made: ends every engine still registered, which can only
    // be left by a session that has ended. Nothing is saved or logged for them. The user ids ended.
    virtual std::vector<unsigned> endStaleEngines() { return {}; }

    // Not owned; null puts the null engine back.
    static void install(LoginSupervisor* engine);
    static LoginSupervisor& installed();
};

} // namespace supapi
