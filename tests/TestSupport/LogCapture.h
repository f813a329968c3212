// Collects the lines AppLog writes while it exists (every level), for tests that check what code logs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Utils/ALogger.h"
#include "Utils/AppLog.h"

namespace testsupport {

class LogCapture {
public:
    // `formatFlags` choose the parts of each line; by default "From (Class::function): message".
    explicit LogCapture(int32_t formatFlags = LOG_FMT_CLASS | LOG_FMT_FUNCTION)
        : m_logger(new Logger(formatFlags)) {
        AppLog::addLogger(static_cast<ALogger*>(SmartBody::dupl(m_logger.get())), "");
    }
    // Removes every logger registered under the empty name.
    ~LogCapture() { AppLog::clearLoggers(AppLog::ExtraLoggers, ""); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written so far, each without its final line feed.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_logger->mutex);
        return m_logger->lines;
    }

    // The lines that contain `text`.
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    struct Logger : ALogger {
        explicit Logger(int32_t flags) : ALogger(0x1FF, flags) {}
        bool logMsg(int32_t, const QXString<char>& line) override {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(
                line.substr(0, line.empty() || line.back() != '\n' ? line.size() : line.size() - 1));
            return true;
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    };

    CountedPointer<Logger> m_logger;
};

} // namespace testsupport
