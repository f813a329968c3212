// Catches the entries written to the system log (OS_OutputDebugString, Platform::writeSystemLog) for the
// length of a test, instead of sending them to syslog.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/SystemLog.h"

namespace testsupport {

// The sink is a static function with no object behind it, so entries go to one State shared by
// every instance. Keep one capture alive at a time: making a second empties the first's entries,
// and destroying either unsets the sink for both.
class SystemLogCapture {
public:
    SystemLogCapture() {
        // Emptied before the sink is set, so that entries left by an earlier capture are not
        // counted here.
        clear();
        Platform::setSystemLogSink(&SystemLogCapture::sink);
    }
    ~SystemLogCapture() { Platform::setSystemLogSink(nullptr); }
    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    // The copy is made under the lock, so a caller can go through it while other threads still
    // log.
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> hold(state().mutex);
        return state().entries;
    }
    size_t count(const std::string& entry) const {
        std::lock_guard<std::mutex> hold(state().mutex);
        return static_cast<size_t>(std::count(state().entries.begin(), state().entries.end(), entry));
    }
    void clear() {
        std::lock_guard<std::mutex> hold(state().mutex);
        state().entries.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> entries;
    };
    static State& state() {
        static State s;
        return s;
    }
    static void sink(const char* text) {
        std::lock_guard<std::mutex> hold(state().mutex);
        state().entries.emplace_back(text);
    }
};

} // namespace testsupport
