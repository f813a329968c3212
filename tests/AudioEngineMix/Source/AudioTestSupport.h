// Helpers of the audio engine's tests: a capture of the error hook's reports and of the release log.
#pragma once

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/AudioLog.h"
#include "Utils/Log/ILogMgr.h"

namespace audiotest {

struct Report {
    bool error;
    std::string message;
    int code;
};

// Records every report of the audio engine (from any thread) while it lives; the previous handler comes back
// afterwards.
class ReportCapture {
public:
    ReportCapture() {
        std::lock_guard<std::mutex> hold(mutex());
        list().clear();
        m_previous = QXAudio::AudioErrorHandler::SetReportHandler(&record);
    }
    ~ReportCapture() { QXAudio::AudioErrorHandler::SetReportHandler(m_previous); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<Report> reports() const {
        std::lock_guard<std::mutex> hold(mutex());
        return list();
    }
    size_t count(const std::string& message) const {
        size_t n = 0;
        for (const Report& r : reports())
            n += r.message == message ? 1 : 0;
        return n;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Report>& list() {
        static std::vector<Report> reports;
        return reports;
    }
    static void record(bool error, const char* message, int code) {
        std::lock_guard<std::mutex> hold(mutex());
        list().push_back({error, message, code});
    }
    QXAudio::AudioErrorHandler::ReportHandler m_previous;
};

// Sends the release log channel into a file of the test's own while it lives.
class ReleaseLogCapture {
public:
    ReleaseLogCapture() : m_path(testing::TempDir() + "release_log_" + std::to_string(getpid()) + ".txt") {
        Logger.AddEntry(QXAudio::kReleaseLogChannel, "Release", "", DestFile, m_path.c_str());
        Logger.SetLevel(QXAudio::kReleaseLogChannel, 0);
    }
    ~ReleaseLogCapture() {
        Logger.AddEntry(QXAudio::kReleaseLogChannel, "Release", "", DestNone, nullptr);
        std::remove(m_path.c_str());
    }
    ReleaseLogCapture(const ReleaseLogCapture&) = delete;
    ReleaseLogCapture& operator=(const ReleaseLogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::ifstream file(m_path);
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);)
            out.push_back(line);
        return out;
    }

private:
    std::string m_path;
};

} // namespace audiotest
