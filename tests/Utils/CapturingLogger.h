// A logger for tests: keeps every line it is given, counts rotations, and can be told to fail.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Utils/ALogger.h"

// Records the lines, rotations and destruction of a logger in an object the test holds jointly
// with it, so the record can still be read after the logger is deleted.
struct Capture {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
    std::atomic<int> rotations{0};
    std::atomic<bool> destroyed{false};

    // Returns a copy, so the caller can go through it while other threads log; mutex is not
    // recursive, so don't call this while holding it.
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        for (auto& [level, line] : lines)
            out.push_back(line);
        return out;
    }
    size_t size() {
        std::lock_guard<std::mutex> hold(mutex);
        return lines.size();
    }
};

class CapturingLogger : public ALogger {
public:
    CapturingLogger(std::shared_ptr<Capture> capture, int32_t levelMask, int32_t formatFlags,
                    bool fail = false)
        : ALogger(levelMask, formatFlags), m_capture(std::move(capture)), m_fail(fail) {}
    ~CapturingLogger() override { m_capture->destroyed = true; }

    // The line is stored even when m_fail makes the result false, so refused messages show up in
    // the capture too.
    bool logMsg(int32_t level, const QXString<char>& line) override {
        std::lock_guard<std::mutex> hold(m_capture->mutex);
        m_capture->lines.emplace_back(level, line);
        return !m_fail;
    }
    void rotate() override { ++m_capture->rotations; }

private:
    std::shared_ptr<Capture> m_capture;
    bool m_fail;
};
