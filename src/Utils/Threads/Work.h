// Work: one unit of background work that a thread policy runs, once or in slices; IBackgroundWork, the
// ready-made item that runs a bound callback once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class FuncHandle;

// A counted work item with a priority (larger is more important). An item that works in slices leaves its
// keep-working flag set until it has finished; a policy makes it yield through interrupt(). The flags and the
// priority are read by the running thread while other threads may write them, hence atomic.
class Work : public CountedBody {
public:
    Work(bool keepWorking, int32_t priority) noexcept : m_keepWorking(keepWorking), m_priority(priority) {}
    ~Work() override = default;

    // Returns the interrupted flag and clears it.
    virtual bool serviceInterrupt() noexcept {
        return m_interrupted.exchange(false, std::memory_order_acq_rel);
    }
    // Does the work, or one slice of it.
    virtual void start() = 0;
    // Called each time the policy has finished running the item; does nothing here.
    virtual void done() {}
    // False when an interrupt is pending (which this consumes); otherwise the keep-working flag.
    virtual bool continueWorking() {
        if (serviceInterrupt())
            return false;
        return keepWorking();
    }
    // Makes the item yield at its policy's next check; callable from any thread.
    virtual void interrupt() noexcept { m_interrupted.store(true, std::memory_order_release); }

    bool keepWorking() const noexcept { return m_keepWorking.load(std::memory_order_acquire); }
    void keepWorking(bool keep) noexcept { m_keepWorking.store(keep, std::memory_order_release); }

    // Policies change the priority (reprioritize, makeHighestPriority); the owner sets it before submitting.
    int32_t priority() const noexcept { return m_priority.load(std::memory_order_acquire); }
    void priority(int32_t priority) noexcept { m_priority.store(priority, std::memory_order_release); }

    // Work items order by priority, the less important first.
    friend bool operator<(const Work& a, const Work& b) noexcept { return a.priority() < b.priority(); }

private:
    std::atomic<bool> m_keepWorking;
    std::atomic<bool> m_interrupted{false};
    std::atomic<int32_t> m_priority;
};

// Runs a bound callback once (priority 0), keeping up to two objects alive until the item is destroyed.
// Typical use: a member handle on one of the owner's methods, with the owner as the first kept body:
//
//     SmartBody::dupl(this);
//     policy->submit(new IBackgroundWork(new FuncHandleM(this, &Owner::upload), "upload", this));
class IBackgroundWork : public Work {
public:
    // Owns `callback` (may be null: the item then does nothing); adopts one reference of `keptBody` (the
    // creator takes it first, or passes null); takes a reference of its own of `keptSmartBody` (may be null).
    IBackgroundWork(FuncHandle* callback, const QXString<char>& name, CountedBody* keptBody = nullptr,
                    SmartBody* keptSmartBody = nullptr);
    ~IBackgroundWork() override;

    // Runs the callback. An exception it throws is logged with the work's name and goes no further.
    void start() override;

    const QXString<char>& name() const noexcept { return m_name; }

private:
    // Destroyed in reverse order: the name, the second body, the first body, then the callback.
    std::unique_ptr<FuncHandle> m_callback;
    CountedPointer<CountedBody> m_keptBody;
    SmartPointer<SmartBody> m_keptSmartBody;
    QXString<char> m_name;
};
