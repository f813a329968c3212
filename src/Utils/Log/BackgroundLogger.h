// BackgroundLogger: hands every line to another logger on the worker of the thread policy
// "BackgroundLogger", so that a slow destination does not hold up the logging thread.
#pragma once

#include <cstdint>

#include "Utils/Log/ALogger.h"
#include "Utils/Values/SmartBody.h"

class ThreadPolicy;

// Lines and rotations reach the target in the order they were handed over, one at a time, through the
// target's logMsgCopy and rotate. None is dropped: while the policy is stopped (at shutdown) or cannot take
// work, the logging thread writes what is queued itself, and destroying the logger writes what is still
// queued.
class BackgroundLogger : public ALogger {
public:
    // Adopts the caller's reference to `target` and takes its level mask and format flags as its own. A null
    // target makes a logger whose every line fails, so that the dispatcher removes it.
    explicit BackgroundLogger(ALogger* target);
    ~BackgroundLogger() override;

    // Queues a rotation of the target behind the lines queued so far.
    void rotate() override;
    // Copies this logger's level mask and format flags into the target where they differ, queues the line and
    // submits a work item ("BackgroundLogger::logMsg") that writes the oldest queued line. True; false when
    // there is no target. The target's own result is not looked at.
    bool logMsg(int32_t level, const QXString<char>& line) override;

    // Writes everything queued on the calling thread and returns when it is written.
    void flush();

    ALogger* target() const noexcept { return m_target.get(); }
    ThreadPolicy* policy() const noexcept { return m_policy.get(); }

private:
    class Queue;

    // Submits a work item that delivers the oldest queued entry, or delivers everything on the calling thread
    // when the policy cannot run it.
    void submit(const char* name);

    CountedPointer<ALogger> m_target;
    CountedPointer<ThreadPolicy> m_policy;
    // Shared with the queued work items, which keep it (and through it the target) alive until they have run.
    CountedPointer<Queue> m_queue;
};
