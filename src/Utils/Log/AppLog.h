// AppLog: the single static entry point through which the system logs. A message is admitted cheaply by its
// level, time-stamped once and handed, formatted per logger, to every registered ALogger that takes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Text/StringStream.h"

class ALogger;

class AppLog {
public:
    // From most to least severe.
    enum Level : int32_t {
        kEmergency = 0,
        kAlert = 1,
        kCritical = 2,
        kError = 3,
        kWarning = 4,
        kNote = 5,
        kInfo = 6,
        kDebug = 7,
        kTrace = 8,
    };

    // The loggers clearLoggers removes: those under a name, those under the empty name, or all.
    enum LogTypes : int32_t { ContextLoggers = 0, ExtraLoggers = 1, AllLoggers = 2 };

    // One message on its way to the loggers, built once per message and formatted at most once per run of
    // loggers with equal format flags.
    class LogInfo {
    public:
        LogInfo(int32_t level, QXString<char> time, QXString<char> category, QXString<char> className,
                QXString<char> functionName, QXString<char> message, QXString<char> file,
                QXString<char> lineNumber);

        // The line for a logger with these format flags (a line feed at the end).
        const QXString<char>& formatMessage(int32_t formatFlags);
        const QXString<char>& formatMessage(const CountedPointer<ALogger>& logger);

        QXString<char> m_leader;
        QXString<char> m_time;
        QXString<char> m_category;
        QXString<char> m_className;
        QXString<char> m_functionName;
        QXString<char> m_message;
        QXString<char> m_formatted;
        QXString<char> m_file;
        QXString<char> m_lineNumber;
        int32_t m_formattedFlags = 0;
    };

    // Writes one message to the loggers that take it. Null pointers are the empty text; `line` is decimal
    // text. Levels outside 0 to 8 are dropped.
    static void printMessageString(const char* className, const char* functionName,
                                   const QXString<char>& message, const char* category, int32_t level,
                                   const char* file, const char* line);
    static void printMessageString(const QXString<char>& className, const QXString<char>& functionName,
                                   const QXString<char>& message, const QXString<char>& category,
                                   int32_t level, const char* file, const char* line);

    // The lock-free first test of every logging statement: the level is at most the global ceiling and at
    // most the highest level any logger added so far takes.
    static bool loggingOk(int32_t level) noexcept {
        return level <= sm_maxLogLevel.load(std::memory_order_relaxed) &&
               level <= sm_maxCurrLogLevel.load(std::memory_order_relaxed);
    }
    // The full admission test, under the logger list's read hold: also false while no logger is registered.
    static bool canLog(int32_t level);

    // Counts one event of the level; a level outside 0 to 8 counts as an error. The increment is not atomic
    // as a whole: counts may be lost under contention, which the statistics tolerate.
    static void recordEvent(int32_t level) noexcept {
        std::atomic<int32_t>& counter = sm_eventCounts[static_cast<uint32_t>(level) < 9 ? level : kError];
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    static void setMaxLogLevel(int32_t level) noexcept {
        sm_maxLogLevel.store(level, std::memory_order_relaxed);
    }

    // Registers a logger under a name (a category, or empty for every message). Adopts the caller's
    // reference; null is ignored.
    static void addLogger(ALogger* logger, const QXString<char>& name);
    // Logs the counts of events by severity, then removes the loggers of the given kind.
    static void clearLoggers(LogTypes types, const QXString<char>& name);
    // Sets the rotation period in seconds and computes the next rotation: 0 never, up to 86400 the next
    // multiple of the period after local midnight (86400: each local midnight), above that the next local
    // Sunday 00:00:00.
    static void rotationPeriod(uint32_t seconds);
    // Rotates every registered logger once.
    static void rotateLogs();
    // Seconds added to every time stamp (the server's clock minus this computer's).
    static void timeSkew(int64_t seconds);

    // The next rotation time in seconds since the epoch; 4294967295 means never.
    static int64_t nextRotationTime();
    // Replaces the clock (seconds since the epoch) that time stamps and rotation read; null restores the
    // system clock. For tests.
    static void setClock(int64_t (*now)());
    // The current time of that clock in seconds since the epoch, without the time skew. The rotation
    // strategies of the log files read it too.
    static int64_t now();

    // The leader texts of the nine levels.
    static const char* const sm_strLeaderArr[9];

    static inline std::atomic<int32_t> sm_maxLogLevel{8};
    static inline std::atomic<int32_t> sm_maxCurrLogLevel{0};

    // Events counted by level.
    static inline std::atomic<int32_t> sm_eventCounts[9] = {};
    static inline std::atomic<int32_t>& sm_emergCount = sm_eventCounts[kEmergency];
    static inline std::atomic<int32_t>& sm_alertCount = sm_eventCounts[kAlert];
    static inline std::atomic<int32_t>& sm_critCount = sm_eventCounts[kCritical];
    static inline std::atomic<int32_t>& sm_errorCount = sm_eventCounts[kError];
    static inline std::atomic<int32_t>& sm_warnCount = sm_eventCounts[kWarning];
    static inline std::atomic<int32_t>& sm_noteCount = sm_eventCounts[kNote];
    static inline std::atomic<int32_t>& sm_infoCount = sm_eventCounts[kInfo];
    static inline std::atomic<int32_t>& sm_debugCount = sm_eventCounts[kDebug];
    static inline std::atomic<int32_t>& sm_traceCount = sm_eventCounts[kTrace];
};

#define QX_LOG_STRINGIFY_(x) #x
#define QX_LOG_LINE_TEXT_(x) QX_LOG_STRINGIFY_(x)

// The logging statement:
//     QX_LOG(AppLog::kWarning, "Download", "LocalStore", "preLoad", "Removing corrupt file: " << name);
// counts the event, and only when the level is wanted builds the text in a StringStream (the last argument is
// a chain of << operands) and passes it on with the source file and line. A disabled statement costs the
// count and one test.
#define QX_LOG(level, category, className, functionName, text)                                               \
    do {                                                                                                     \
        const int32_t qxLogLevel_ = (level);                                                                 \
        ::AppLog::recordEvent(qxLogLevel_);                                                                  \
        if (::AppLog::loggingOk(qxLogLevel_)) [[unlikely]] {                                                 \
            ::StringStream qxLogText_;                                                                       \
            qxLogText_ << text;                                                                              \
            ::AppLog::printMessageString(className, functionName, qxLogText_.str(), category, qxLogLevel_,   \
                                         __FILE__, QX_LOG_LINE_TEXT_(__LINE__));                             \
        }                                                                                                    \
    } while (0)
