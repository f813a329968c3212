// A logger for tests: keeps every line it is given, counts rotations, and can be told to fail; and
// CapturedLog, which registers one for as long as it lives.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"

struct Capture {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
    std::atomic<int> rotations{0};
    std::atomic<bool> destroyed{false};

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

// Records the lines of every message while it lives: a CapturingLogger for every level under the empty name,
// removed with every other logger at the end. By default each line is
// "<category>: From (<class>::<function>): <message>".
class CapturedLog {
public:
    explicit CapturedLog(int32_t formatFlags = LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION)
        : m_capture(std::make_shared<Capture>()) {
        AppLog::addLogger(new CapturingLogger(m_capture, 0x1FF, formatFlags), "");
    }
    ~CapturedLog() { AppLog::clearLoggers(AppLog::AllLoggers, ""); }

    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // The lines without their line feeds.
    std::vector<std::string> lines() const {
        std::vector<std::string> out = m_capture->texts();
        for (std::string& line : out)
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
        return out;
    }
    // The lines that contain `text`, in order.
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> out;
        for (std::string& line : lines())
            if (line.find(text) != std::string::npos)
                out.push_back(std::move(line));
        return out;
    }
    bool contains(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line)
                return true;
        return false;
    }

private:
    std::shared_ptr<Capture> m_capture;
};
