// INetwork: brings the networked half of the system up from the configuration and takes it down again. This
// file holds its start-up logging: the log file with its rotation and crash detection (setupLogging), and the
// three reports written into the log at start-up: the machine (logOSInfo), the versions of the formats and
// libraries (logKnownVersions) and the evaluated network settings (logConfiguration).
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class AConfigFile;

class INetwork {
public:
    // The log file and the folder of its rotated copies, under the application's cache directory.
    static constexpr const char* kLogFileName = "Orrindal.log";
    static constexpr const char* kLogFolderName = "logs";
    static constexpr int32_t kKeptLogs = 10;

    // Settings are read from `config` (not owned; it outlives this object).
    explicit INetwork(AConfigFile& config);
    virtual ~INetwork() = default;
    INetwork(const INetwork&) = delete;
    INetwork& operator=(const INetwork&) = delete;

    // With "AppConfig" "DoLogging" (default true): installs the file logger on `cacheDir` + "/Orrindal.log",
    // whose last run's file moves at once to `cacheDir` + "/logs" (10 numbered copies, the newest
    // "Orrindal.0.log"), at the level "LogLevel" names, with thread ids when "LogThreadID" is set; applies
    // "LogRotationPeriod" when not 0; writes the machine and versions reports. The folder is made readable by
    // its owner only (0700), and so is the log file (0600): lines carry user names and hosts.
    // When "AppRunning" is set (the last run did not end cleanly) and that run left a log, `previousLog` is
    // the name its log was moved to and the result is true; otherwise `previousLog` is empty and the result
    // false. Without "DoLogging" nothing is installed or written.
    bool setupLogging(QXString<char>& previousLog, QXString<char> cacheDir);

    // The machine report, logged at info (at note or error when the platform is one the program warns about).
    static void logOSInfo();
    // The versions report, logged at info.
    static void logKnownVersions();
    // The report of the network settings in effect (NetApp's), logged at info for "INetwork::realInit".
    static void logConfiguration();

private:
    AConfigFile& m_config;
};
