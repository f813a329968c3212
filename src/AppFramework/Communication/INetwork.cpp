/*
 * Sets up the program's log file at start-up and writes descriptive reports into it. setupLogging
 * reads the logging settings, prepares the folders, attaches a rotating file logger and finds out
 * whether the last run's log should be offered to the server. It registers the logger with AppLog
 * before it calls the machine and version reports, since those go out through AppLog and would
 * otherwise miss the new file. The reports gather their text in one StringStream and log it as a
 * single entry, so other threads' lines cannot fall in between. The report of network settings is
 * not called from here; it reads NetApp's shared static state and holds NetApp's mutex while doing
 * so.
 */
#include "AppFramework/Communication/INetwork.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "AppFramework/Communication/MachineFacts.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Transport/NetApp.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Supervisor/Api/SuperVersions.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/FixedCountRotationStrategy.h"
#include "Utils/Log/ILogger.h"
#include "Utils/SQLite/SQLiteVersion.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"

#ifndef ORRINDAL_PRODUCT_VERSION
#error "the build defines ORRINDAL_PRODUCT_VERSION (src/AppFramework/Communication/CMakeLists.txt)"
#endif

namespace {

constexpr const char* kLoggingSection = "AppConfig";

// Line parts of the log file: time stamp, level, category, class and function; the thread on request.
constexpr int32_t kLogFileLineFlags =
    LOG_FMT_LEVEL | LOG_FMT_TIME | LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION;

// Makes `folder` (and what is missing above it) and leaves it to its owner alone; with `onlyWhenMade`, a
// folder that already exists keeps its mode (the cache directory is the application's, not the log's).
// Failures are left to the rotation, which reports a folder it cannot use in the log.
void makeOwnerOnlyFolder(const QXString<char>& folder, bool onlyWhenMade) {
    // The overloads that take an error_code report a file system failure through it instead of
    // throwing, so a folder that cannot be made does not stop start-up. create_directories also
    // returns false when the folder was already there.
    std::error_code ignored;
    const bool made = std::filesystem::create_directories(folder.c_str(), ignored);
    if (made || !onlyWhenMade)
        std::filesystem::permissions(folder.c_str(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ignored);
}

// Replaces the whole mode with 0600, so bits that group or others had are dropped. Permissions can
// be set only on a file that exists, which is why setupLogging calls this after constructing the
// logger; a failure is ignored.
void makeOwnerOnlyFile(const QXString<char>& file) {
    std::error_code ignored;
    std::filesystem::permissions(file.c_str(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
}

// The remark and level of the machine report for the running platform. Linux is a supported platform: no
// remark, info.
const char* platformRemark(OS::ePlatform platform, OS::eSystem system, int32_t& level) {
    // Set before the switch, so the branches that return an empty remark leave the level at info.
    // Windows XP, for example, raises it to note, and Windows 2000 to error.
    level = AppLog::kInfo;
    switch (platform) {
    case OS::kPlatformWindows:
        switch (system) {
        case OS::kWinNT351:
            level = AppLog::kError;
            return " Windows NT 3.51 is NOT Supported!!!!";
        case OS::kWin95:
            level = AppLog::kError;
            return " Windows 95 is NOT supported!";
        case OS::kWinNT4:
            level = AppLog::kError;
            return " Windows NT 4 is NOT supported!";
        case OS::kWin98:
        case OS::kWin98SE:
        case OS::kWinME:
            level = AppLog::kError;
            return " Windows 98/Me is NOT supported!";
        case OS::kWin2000:
            level = AppLog::kError;
            return " Windows 2000 is NOT supported!";
        case OS::kWinXP:
        case OS::kWinServer2003:
            level = AppLog::kNote;
            return " Windows XP and 2003 are deprecated and will not be supported much longer.";
        default:
            // A Windows release without a case of its own passes with no remark. Only a system
            // value that does not belong to the Windows family is reported as unknown.
            if (OS::GetPlatformForSystem(system) != OS::kPlatformWindows) {
                level = AppLog::kNote;
                return " !!Unknown Windows Version!!";
            }
            return "";
        }
    case OS::kPlatformLinux:
        return "";
    case OS::kPlatformMacOS:
        level = AppLog::kError;
        return " This version is unsupported!!!!";
    case OS::kPlatformMacOSX:
        // The range test relies on the OS X enumerators from 10.0 to 10.5 being consecutive and in
        // release order; a value inserted between them would be reported as unsupported too.
        if (system >= OS::kOSX10_0 && system <= OS::kOSX10_5) {
            level = AppLog::kError;
            return " Mac OS X 10.0 and 10.1 and 10.2 and 10.3 and 10.4 and 10.5 are NOT Supported!!!!";
        }
        return "";
    case OS::kPlatformIOS:
        return OS::GetPlatformForSystem(system) == OS::kPlatformIOS ? "" : " Unknown IOS version...";
    default:
        // Platforms without a case of their own pass silently up to kPlatformUnity3d. A value
        // above it, or the explicit unknown one, is logged as an error, so a platform added after
        // kPlatformUnity3d needs its own case.
        if (platform > OS::kPlatformUnity3d || platform == OS::kPlatformUnknown) {
            level = AppLog::kError;
            return " !!Unknown Operating System!!";
        }
        return "";
    }
}

const char* enabledText(bool on) {
    return on ? "ENABLED" : "disabled";
}

// The mode is a plain integer, so a number outside the three named modes can arrive here; it is
// printed as unknown rather than rejected.
const char* sendProxyModeText(int32_t mode) {
    switch (mode) {
    case NetApp::kProxyAutoDetect:
        return "autodetect";
    case NetApp::kProxyAlways:
        return "always";
    case NetApp::kProxyNever:
        return "never";
    default:
        return "unknown";
    }
}

} // namespace

// Liveness is shared rather than a plain member because background work keeps its own reference to
// it. That work reaches this object through the self pointer, under the struct's mutex.
INetwork::INetwork(AConfigFile& config) : m_config(&config), m_liveness(std::make_shared<Liveness>()) {
    m_liveness->self = this;
}

bool INetwork::setupLogging(QXString<char>& previousLog, QXString<char> cacheDir) {
    // Cleared before the first early return, so the caller never sees a stale name when the result
    // is false.
    previousLog.clear();
    if (!config().findValue(kLoggingSection, "DoLogging", IVariant(true), false).toBool())
        return false;
    // A log folder that cannot be written was said at start-up: the log then goes to standard error only.
    if (!OS_LogFolderUsable())
        return false;

    const int32_t levelMask = ALogger::getLogLevel(
        config().findValue(kLoggingSection, "LogLevel", IVariant("debug"), false).toString(), false);
    const QXString<char> fileName = cacheDir + "/" + kLogFileName;
    const QXString<char> folder = cacheDir + "/" + kLogFolderName;
    const bool logThreadId =
        config().findValue(kLoggingSection, "LogThreadID", IVariant(false), false).toBool();

    makeOwnerOnlyFolder(cacheDir, true);
    makeOwnerOnlyFolder(folder, false);
    // Asked before the logger is constructed on the same name, so the answer is about the last
    // run's file and not about one that this run creates.
    const bool lastRunLeftALog = IFile::exists(fileName);

    // The strategy moves the last run's file away as soon as the logger attaches to it.
    auto* strategy = new FixedCountRotationStrategy(fileName, folder, kKeptLogs);
    // Must be set before the strategy is handed to the logger, because the move happens at the
    // moment of attaching.
    strategy->rotateOnAttach(true);
    auto* logger =
        new ILogger(fileName, strategy, levelMask, kLogFileLineFlags | (logThreadId ? LOG_FMT_THREAD : 0));
    makeOwnerOnlyFile(fileName);
    // Read after the logger is constructed: attaching does the move, and the name is known only
    // then.
    const QXString<char> movedTo = strategy->lastRotatedName();
    AppLog::addLogger(logger, "");

    // The crash marker: a run that did not end cleanly left it set. Only a log that was really moved is
    // offered (a crashed run may have left none, or the move may have failed).
    bool previousWaiting = false;
    // The marker alone is not enough, as the remaining conditions check that there is a file to
    // offer. With a cache directory of /c, a set marker and a log that was moved, previousLog
    // becomes /c/logs/Orrindal.0.log and the result is true.
    if (config().findValue(kLoggingSection, "AppRunning", IVariant(false), false).toBool() &&
        lastRunLeftALog && !movedTo.empty() && IFile::exists(movedTo)) {
        previousLog = movedTo;
        previousWaiting = true;
    }

    const int64_t period =
        config().findValue(kLoggingSection, "LogRotationPeriod", IVariant(0), false).toInt64();
    // The value is read in 64 bits so that one outside the 32-bit range is ignored instead of
    // being cut. Without the check, -1 would turn into 4294967295, and 4294967296 into 0.
    if (period > 0 && period <= static_cast<int64_t>(UINT32_MAX))
        AppLog::rotationPeriod(static_cast<uint32_t>(period));

    logOSInfo();
    logKnownVersions();
    return previousWaiting;
}

void INetwork::logOSInfo() {
    MachineFacts& facts = MachineFacts::installed();
    OS::ePlatform platform = OS::kPlatformUnknown;
    OS::eSystem system = OS::kSystemUnknown;
    facts.platform(platform, system);
    int32_t level = AppLog::kInfo;
    const char* remark = platformRemark(platform, system, level);
    const OS::ServicePackInfo servicePack = facts.servicePack();

    StringStream text;
    text << "Running " << facts.name(platform, system) << ".";
    // A remark begins with a space and follows the patch level directly, so an empty one leaves no
    // trace in the line.
    text << "\n  Build: " << servicePack.buildNumber << ", Major.Minor: " << servicePack.majorVersion << "."
         << servicePack.minorVersion << "\n  Patch Level: " << facts.patchLevel() << remark;

    text << "\n\nCPU Info:\n";
    OS::CPUInfo cpu;
    // The processor's data may be unavailable; the report then says so and goes on with memory and
    // drives.
    if (facts.cpu(cpu)) {
        text << "  Type       : " << cpu.machineClass << "\n";
        text << "  Vendor     : " << cpu.vendor << "\n";
        text << "  ClockSpeed : " << cpu.frequencyMHz << " MHz\n";
        text << "  NumCPUs    : " << cpu.processorCount << "\n";
        text << "  PageSize   : " << cpu.pageSize << "\n\n";
    } else {
        text << "  ! Unable to retrieve CPU Info !\n";
    }

    OS::MemInfoEx memory;
    facts.memory(memory);
    text << "\n"
         << "% Physical RAM used: " << memory.memoryLoad;
    // One row per kind of memory, printed by the loop below. The amounts are shifted right by 10
    // to turn bytes into KB: 8589934592 bytes are shown as 8388608 KB.
    const struct {
        const char* label;
        uint64_t total;
        uint64_t free;
    } memoryRows[] = {
        {"Physical RAM:\t", memory.totalPhysical, memory.availablePhysical},
        {"PageFile RAM:\t", memory.totalSwap, memory.availableSwap},
        {"Virtual RAM:\t", memory.totalVirtual, memory.availableVirtual},
    };
    for (const auto& row : memoryRows)
        text << "\n" << row.label << (row.total >> 10) << " KB Total\t" << (row.free >> 10) << " KB Free.";
    text << "\n\n";

    // The drives that matter are those the program writes to: the cache's ("Current drive"), and the
    // learners' data's when that is another.
    QXString<char> cacheDir, dataDir;
    OS_GetSystemAppCacheDir(cacheDir);
    OS_GetSystemAppDataDir(dataDir);
    // Writes nothing for a drive that cannot be queried. Shifting by 20 turns bytes into MB: with
    // 10737418240 bytes free, of which 5368709120 are available to the user, it prints 10240 MB
    // free and then adds that only 5120 MB can be used.
    auto reportDrive = [&](const QXString<char>& folder, const char* lead) {
        uint64_t free = 0, total = 0, available = 0;
        if (!facts.disk(folder, free, total, available))
            return;
        text << "\n" << lead << (free >> 20) << " MB free, out of " << (total >> 20) << " MB total.";
        // The file system's answer knows nothing of quotas: what it keeps from the user is the space it
        // reserves for the system.
        if (available != free)
            text << "\n"
                 << "Because of space reserved for the system, only " << (available >> 20)
                 << " MB is available to the current user.";
    };
    reportDrive(cacheDir, "Current drive has ");
    struct stat cacheDrive {
    }, dataDrive{};
    // Equal st_dev values mean that both folders lie on one file system, which would otherwise be
    // reported twice. The data folder is queried first, so its device number is filled in before
    // the comparison. If the cache folder cannot be queried, the two count as different and the
    // data drive is reported.
    if (!dataDir.empty() && ::stat(dataDir.c_str(), &dataDrive) == 0 &&
        (::stat(cacheDir.c_str(), &cacheDrive) != 0 || cacheDrive.st_dev != dataDrive.st_dev))
        reportDrive(dataDir, "The drive of the learners' data has ");
    text << "\n\n";

    // The level chosen by platformRemark applies to the whole report, so on an unsupported
    // platform all of it is logged as an error.
    QX_LOG(level, "", "", "", text.str());
}

void INetwork::logKnownVersions() {
    StringStream text;
    text << "Known Versions of various components:\n";
    text << "Program   : ProductVer           = " << ORRINDAL_PRODUCT_VERSION << StringStream::endl;
    text << "Runtime   : RuntimeFormatVersion = "
         << StringStream::hex(8, KeyAssetFile::GetRuntimeFormatVersion()) << StringStream::endl;
    // Only the low byte of the version is shown: a value of 0x1234 would be printed as 0x34,
    // padded to three digits.
    text << "Network   : NetSecurityVersion   = "
         << StringStream::hex(3, static_cast<uint32_t>(Net::NetSecurity::version()) & 0xFFu)
         << StringStream::endl;
    text << "Supervisor: SUPER_STREAM_VERSION = " << StringStream::hex(8, SUPER_STREAM_VERSION)
         << StringStream::endl;
    text << "Supervisor: SUPER_LOG_VERSION    = " << StringStream::hex(8, SUPER_LOG_VERSION)
         << StringStream::endl;
    text << "SQLiteDB  : Version              = " << SQLiteVersion::library() << StringStream::endl;
    QX_LOG(AppLog::kInfo, "", "", "", text.str());
}

void INetwork::logConfiguration() {
    StringStream text;
    {
        // The reference to the proxy settings points into NetApp's shared state and is valid to
        // read only under this lock. The enclosing block ends before the logging call, so the
        // mutex is not held while loggers write.
        QX::MutexLock hold(NetApp::sm_mutex);
        const NetApp::ProxyConfig& proxy = NetApp::sm_ProxyConfig;
        text << "  Evaluated INI settings\n";
        text << "  --------------------------------------------------\n";
        text << "  NSHost             : " << NetApp::sm_NShost << "\n";
        text << "  Pack File Version  : " << NetApp::sm_packFileVersion << "\n";
        text << "  Automation         : " << enabledText(NetApp::sm_allowAutomation) << "\n";
        text << "  Remote Connect     : " << enabledText(NetApp::sm_allowRemoteConnect) << "\n";
        text << "  Peering            : " << enabledText(NetApp::sm_allowPeering) << "\n";
        text << "  UseSendProxy       : " << sendProxyModeText(NetApp::sm_AlwaysUseSendProxy) << "\n";
        // With the proxy mode at never and the CDN off, the lines on proxy and download are left
        // out altogether. Either one being in use brings them back.
        if (NetApp::sm_AlwaysUseSendProxy != NetApp::kProxyNever || NetApp::sm_useCDN) {
            text << "  System Proxy       : " << enabledText(proxy.useSystemSettings) << "\n";
            text << "  Manual Proxy       : " << enabledText(proxy.manual) << "\n";
            if (proxy.manual)
                text << "  Proxy              : " << proxy.protocol << "://" << proxy.host << ":"
                     << proxy.port << "\n";
            text << "  HTTP Download Only : " << enabledText(NetApp::sm_useHTTPForDownloadOnly) << "\n";
            text << "  CDN                : " << enabledText(NetApp::sm_useCDN) << "\n";
            if (NetApp::sm_useCDN)
                text << "  CDN Domain         : " << NetApp::sm_cdnDomain << "\n";
        }
        text << "  --------------------------------------------------\n\n";
    }
    // Category, class and function are passed explicitly, so the entry appears under realInit
    // although this function writes it.
    QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit", text.str());
}
