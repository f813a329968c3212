// Shared pieces of the logger tests: a fixture that leaves the dispatcher as it found it and drives its
// clock, and small file helpers.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/Threads.h"
#include "Utils/Log/AppLog.h"

namespace loggertest {

// Seconds since the epoch of a UTC time written "YYYY-MM-DD HH:MM:SS" (libc's own calendar).
inline int64_t utc(const char* text) {
    struct tm fields = {};
    if (strptime(text, "%Y-%m-%d %H:%M:%S", &fields) == nullptr)
        ADD_FAILURE() << "bad time " << text;
    return static_cast<int64_t>(timegm(&fields));
}

using testsupport::readFile;
using testsupport::writeFile;

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry names of a directory, sorted.
inline std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void setMtime(const std::string& path, int64_t seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline std::atomic<int64_t> g_now{0};
inline int64_t testClock() {
    return g_now.load();
}

// Every test starts with no logger, the system clock and no rotation period, and leaves the dispatcher so:
// loggers it added are removed, the clock and the period are reset, and the raised level ceiling and the
// event counts are put back.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_threads = testsupport::threadCount();
        m_maxCurrLogLevel = AppLog::sm_maxCurrLogLevel.load();
        for (size_t i = 0; i < m_counts.size(); ++i)
            m_counts[i] = AppLog::sm_eventCounts[i].load();
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        AppLog::rotationPeriod(0);
        AppLog::setClock(nullptr);
    }

    void TearDown() override {
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        AppLog::setClock(nullptr);
        AppLog::rotationPeriod(0);
        AppLog::sm_maxCurrLogLevel = m_maxCurrLogLevel;
        for (size_t i = 0; i < m_counts.size(); ++i)
            AppLog::sm_eventCounts[i] = m_counts[i];
        // Workers a test started end on their own once idle; give them a moment to be gone before the next
        // test, without asserting anything about the process's threads.
        testsupport::waitFor([this] { return testsupport::threadCount() <= m_threads; },
                             std::chrono::seconds(10));
    }

    // Uses the test clock from now on, set to `seconds`.
    static void setNow(int64_t seconds) {
        g_now = seconds;
        AppLog::setClock(&testClock);
    }

private:
    int m_threads = 0;
    int32_t m_maxCurrLogLevel = 0;
    std::array<int32_t, 9> m_counts{};
};

} // namespace loggertest
