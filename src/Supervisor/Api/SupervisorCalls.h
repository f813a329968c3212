// What the program's Supervisor tool and the scripts ask of the current learner's curriculum engine: the
// activity calls a "Supervisor.<operation>(...)" command names, the review of an activity range, and the
// prediction checks of the engine's evaluator. The engine installs a provider of the current learner's
// engine; until then the null engine does nothing and has no evaluator.
#pragma once

#include <functional>
#include <memory>

#include "Utils/Text/QXString.h"

namespace supapi {

class EvaluatorCalls {
public:
    virtual ~EvaluatorCalls();
    virtual void CheckPredictionSoon() = 0;
    virtual void CheckPredictionChangeAsync() = 0;
};

class SupervisorCalls {
public:
    virtual ~SupervisorCalls();
    virtual void CompleteCurrentActivity(bool /*success*/) {}
    virtual void RunDefaultActivity() {}
    virtual void ExecuteNewActivity(const QXString<char>& /*path*/) {}
    virtual void ExecuteNewActivity(const QXString<char>& /*first*/, const QXString<char>& /*second*/,
                                    bool /*flag*/) {}
    virtual void NI_RunFirstActivity() {}
    // Runs the activities from `path` to `stop` (stopping before `stop` when `stopBefore`) for review, inside
    // a transaction that the default behaviour rolls back when the range ends; false when there is no engine.
    virtual bool reviewActivity(const QXString<char>& /*path*/, const QXString<char>& /*stop*/,
                                bool /*stopBefore*/) {
        return false;
    }
    // Null when the engine has no evaluator.
    virtual EvaluatorCalls* GetEvaluator() { return nullptr; }

    // The current learner's engine, held for the caller's use; throws IException once the engines have been
    // shut down (as the installed provider decides).
    using Provider = std::function<std::shared_ptr<SupervisorCalls>()>;
    static std::shared_ptr<SupervisorCalls> instance();
    // An empty provider puts the null engine back.
    static void install(Provider provider);
};

} // namespace supapi
