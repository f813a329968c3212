// Work items and journals for the tests of thread policies, pools and the thread manager.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/Threads.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/Work.h"

namespace policytest {

using namespace std::chrono_literals;

// A fixture for tests that start policies: each test ends with every policy stopped and the process back at
// the threads it started with (free threads end on their own after their item), so that the next test in the
// same process counts threads from a quiet process.
class PolicyTest : public ::testing::Test {
protected:
    void SetUp() override { m_base = testsupport::baselineThreadCount(); }
    void TearDown() override {
        ThreadManager::Shutdown();
        releasePolicies();
        EXPECT_TRUE(testsupport::waitForThreadsBackTo(m_base)) << testsupport::threadNames();
    }
    // Drops the references the test still holds, once every policy has stopped.
    virtual void releasePolicies() {}

    int m_base = 0;
};

// What happened, in order, on any thread.
class Journal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_entries;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.clear();
    }
    size_t size() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_entries.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Threads stop at a gate until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }
    // False when the gate stayed closed for the whole time-out (the test then fails instead of hanging).
    bool pass(std::chrono::seconds timeout = 60s) {
        std::unique_lock<std::mutex> hold(m_mutex);
        ++m_arrived;
        return m_condition.wait_for(hold, timeout, [this] { return m_open; });
    }
    int arrived() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_arrived;
    }
    // Waits until `count` threads have reached the gate.
    bool awaitArrivals(int count) const {
        return testsupport::waitFor([&] { return arrived() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
    int m_arrived = 0;
};

// A work item that writes its name into a journal at each slice and finishes after `slices` slices (1 makes
// a one-shot item; 0 runs until finish() is called). The slice numbered `holdAt` (from 1; 0 for none) first
// waits at the gate.
class Probe : public Work {
public:
    Probe(std::string name, int32_t priority, Journal* journal, int slices = 1, Gate* gate = nullptr,
          int holdAt = 1)
        : Work(slices != 1, priority), m_name(std::move(name)), m_journal(journal), m_slices(slices),
          m_gate(gate), m_holdAt(gate ? holdAt : 0) {}

    void start() override {
        const int slice = ++m_starts;
        m_thread.store(pthread_self());
        errno = 0;
        m_nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
        if (m_journal)
            m_journal->add(m_name);
        if (slice == m_holdAt)
            m_gate->pass();
        if (onSlice)
            onSlice(*this, slice);
        if (const int delay = m_sliceDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if ((m_slices > 0 && slice >= m_slices) || m_finish.load())
            keepWorking(false);
    }
    void done() override {
        ++m_dones;
        if (!keepWorking())
            m_finished.store(true);
    }
    void interrupt() noexcept override {
        ++m_interrupts;
        Work::interrupt();
    }

    // Makes the current or next slice the last one.
    void finish() { m_finish.store(true); }
    void sliceDelay(std::chrono::milliseconds delay) {
        m_sliceDelayMs.store(static_cast<int>(delay.count()));
    }

    int starts() const { return m_starts.load(); }
    int dones() const { return m_dones.load(); }
    int interrupts() const { return m_interrupts.load(); }
    // Its last slice ran and its policy has finished with it.
    bool finished() const { return m_finished.load(); }
    pthread_t thread() const { return m_thread.load(); }
    int nice() const { return m_nice.load(); }

    // Runs inside each slice, after the gate.
    std::function<void(Probe&, int)> onSlice;

private:
    std::string m_name;
    Journal* m_journal;
    int m_slices;
    Gate* m_gate;
    int m_holdAt;
    std::atomic<int> m_sliceDelayMs{0};
    std::atomic<int> m_starts{0};
    std::atomic<int> m_dones{0};
    std::atomic<int> m_interrupts{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_finish{false};
    std::atomic<pthread_t> m_thread{0};
    std::atomic<int> m_nice{0};
};

// A new reference for a policy's submit, which adopts it; the caller keeps its own.
template <class T> T* share(const CountedPointer<T>& item) {
    SmartBody::dupl(item.get());
    return item.get();
}

inline bool waitFinished(const CountedPointer<Probe>& probe) {
    return testsupport::waitFor([&] { return probe->finished(); });
}

} // namespace policytest
