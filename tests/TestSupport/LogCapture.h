// Captures what AppLog writes while the object lives: a logger under the empty name that takes every level.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"

namespace testsupport {

class LogCapture {
public:
    struct Line {
        int32_t level;
        std::string text; // without the final line feed
    };

    // By default each line is "<category>: From (<class>::<function>): <message>".
    explicit LogCapture(int32_t formatFlags = LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION)
        : m_sink(new Sink(formatFlags)) {
        SmartBody::dupl(m_sink.get());
        AppLog::addLogger(m_sink.get(), QXString<char>());
    }
    ~LogCapture() { AppLog::clearLoggers(AppLog::ExtraLoggers, QXString<char>()); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> hold(m_sink->mutex);
        return m_sink->lines;
    }

    // The lines that contain `part`, in order.
    std::vector<Line> matching(const std::string& part) const {
        std::vector<Line> found;
        for (Line& line : lines())
            if (line.text.find(part) != std::string::npos)
                found.push_back(std::move(line));
        return found;
    }

    // Waits until a line contains `part`; false after the time-out.
    bool waitFor(const std::string& part, std::chrono::seconds timeout = std::chrono::seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (matching(part).empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    struct Sink : ALogger {
        explicit Sink(int32_t flags) : ALogger(0x1FF, flags) {}
        bool logMsg(int32_t level, const QXString<char>& line) override {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            std::lock_guard<std::mutex> hold(mutex);
            lines.push_back({level, std::move(text)});
            return true;
        }
        std::mutex mutex;
        std::vector<Line> lines;
    };

    CountedPointer<Sink> m_sink;
};

} // namespace testsupport
