#include "Utils/Log/AppLog.h"

#include <ctime>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Utils/Log/ALogger.h"
#include "Utils/System/IDate.h"
#include "Utils/Values/IException.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/ReadersWritersLock.h"
#include "Utils/Threads/Thread.h"

namespace {

constexpr int64_t kNever = 4294967295LL;

using LoggerMap = std::multimap<QXString<char>, CountedPointer<ALogger>>;

// The dispatcher's shared state. Never destroyed, so that code logging from static initialisers or during
// exit processing finds it ready.
struct LogState {
    // Guards the map and the time skew (and is held for every dispatch).
    QX::ReadersWritersLock loggerListLock;
    LoggerMap loggers;
    int64_t timeSkew = 0;

    // Guards the period and the next rotation time; both are also read without it, to test cheaply
    // whether a rotation is due.
    QX::Mutex rotationLock;
    std::atomic<uint32_t> rotationPeriod{0};
    std::atomic<int64_t> nextRotation{kNever};

    std::atomic<int64_t (*)()> clock{nullptr};
};

LogState& state() {
    static LogState* instance = new LogState;
    return *instance;
}

int64_t currentTime() {
    int64_t (*clock)() = state().clock.load(std::memory_order_acquire);
    return clock ? clock() : ITime().seconds();
}

const char* orEmpty(const char* text) {
    return text ? text : "";
}

// Local midnight at the start of the day `date` lies in, and at its end (the day may have 23 or 25 hours).
std::pair<int64_t, int64_t> localDayBounds(const IDate& date) {
    date.breakOut();
    const auto y = static_cast<int16_t>(date.year());
    const auto m = static_cast<int16_t>(date.month());
    const auto d = static_cast<int16_t>(date.day());
    return {IDate(y, m, d, 0, 0, 0).toITime(true).seconds(),
            IDate(y, m, d, 24, 0, 0).toITime(true).seconds()};
}

int64_t computeNextRotation(int64_t now, uint32_t period) {
    if (period == 0)
        return kNever;
    if (period <= 86400) {
        // The first multiple of the period after now, counted from today's local midnight, and no later than
        // the next local midnight. Counting real seconds since midnight keeps full hours and midnights right
        // on the days daylight saving time starts or ends.
        const auto [midnight, nextMidnight] = localDayBounds(IDate(ITime(now), true));
        const int64_t elapsed = now - midnight;
        const int64_t next = midnight + (elapsed / period + 1) * static_cast<int64_t>(period);
        return next < nextMidnight ? next : nextMidnight;
    }
    // Weekly: the next local Sunday at 00:00:00 (on a Sunday, the following one).
    struct tm local;
    if (!ITime(now).localTime(local))
        return kNever;
    local.tm_mday += 7 - local.tm_wday;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const time_t sunday = mktime(&local);
    return sunday == static_cast<time_t>(-1) ? kNever : static_cast<int64_t>(sunday);
}

// The admission test: a level the loggers may take, and at least one logger.
bool admitted(int32_t level) {
    if (static_cast<uint32_t>(level) > AppLog::kTrace)
        return false;
    LogState& s = state();
    QX::ReaderLock hold(s.loggerListLock);
    return level <= AppLog::sm_maxCurrLogLevel.load(std::memory_order_relaxed) &&
           level <= AppLog::sm_maxLogLevel.load(std::memory_order_relaxed) && !s.loggers.empty();
}

// Rotates when the period has come round; lazily, with the first admitted message after the due time.
void rotateIfDue(int64_t now) {
    LogState& s = state();
    if (s.rotationPeriod.load(std::memory_order_relaxed) == 0 ||
        now < s.nextRotation.load(std::memory_order_relaxed))
        return;
    QX::MutexLock hold(s.rotationLock);
    const uint32_t period = s.rotationPeriod.load(std::memory_order_relaxed);
    if (period == 0 || now < s.nextRotation.load(std::memory_order_relaxed))
        return;
    // The next time is set first, so that a logger that logs while it rotates does not rotate again.
    AppLog::rotationPeriod(period);
    AppLog::rotateLogs();
}

// Removes the entry (name, logger) from the map while the caller holds a read hold. The entry is looked up
// again under the write hold: another thread may have changed the map while this one waited. The map's
// reference is dropped only after the hold is a read hold again, so a logger's destructor never runs under
// the write hold.
void removeEntry(const QXString<char>& name, const ALogger* logger) {
    LogState& s = state();
    CountedPointer<ALogger> removed;
    s.loggerListLock.promoteReaderToWriter();
    auto [first, last] = s.loggers.equal_range(name);
    for (auto it = first; it != last; ++it) {
        if (it->second.get() == logger) {
            removed = std::move(it->second);
            s.loggers.erase(it);
            break;
        }
    }
    s.loggerListLock.demoteWriterToReader();
}

// One pass over the loggers registered under `name`, in map order. The entries are copied first (each with
// a reference of its own), so the pass keeps its place whatever happens to the map meanwhile.
void dispatchPass(AppLog::LogInfo& info, int32_t level, const QXString<char>& name) {
    LogState& s = state();
    std::vector<std::pair<const ALogger*, CountedPointer<ALogger>>> entries;
    auto [first, last] = s.loggers.equal_range(name);
    for (auto it = first; it != last; ++it)
        entries.emplace_back(it->second.get(), it->second);
    for (auto& [raw, logger] : entries) {
        if (!logger) {
            // A null entry, or a logger whose count already dropped to 0.
            removeEntry(name, raw);
            continue;
        }
        if (!logger->takesLevel(level))
            continue;
        bool ok = true;
        try {
            ok = logger->write(info.formatMessage(logger), level);
        } catch (const IException&) {
            // Logging never throws at its caller, and one failing logger does not stop the others.
        } catch (const std::exception&) {
        }
        if (!ok)
            removeEntry(name, raw);
    }
}

void dispatch(AppLog::LogInfo& info, int32_t level, const QXString<char>& category) {
    LogState& s = state();
    QX::ReaderLock hold(s.loggerListLock);
    if (!category.empty())
        dispatchPass(info, level, category);
    dispatchPass(info, level, QXString<char>());
}

} // namespace

const char* const AppLog::sm_strLeaderArr[9] = {
    "\n\nEMERGENCY: (System is Unusable!): ",
    "\nALERT: (Take Action Now!): ",
    "\nCRITICAL: (Critical condition): ",
    "ERROR: (Error condition): ",
    "WARNING:",
    "NOTIFY: ",
    "INFO:   ",
    "DEBUG:  ",
    "TRACE:  ",
};

AppLog::LogInfo::LogInfo(int32_t level, QXString<char> time, QXString<char> category,
                         QXString<char> className, QXString<char> functionName, QXString<char> message,
                         QXString<char> file, QXString<char> lineNumber)
    : m_leader(static_cast<uint32_t>(level) <= kTrace ? sm_strLeaderArr[level] : ""), m_time(std::move(time)),
      m_category(std::move(category)), m_className(std::move(className)),
      m_functionName(std::move(functionName)), m_message(std::move(message)), m_file(std::move(file)),
      m_lineNumber(std::move(lineNumber)) {}

const QXString<char>& AppLog::LogInfo::formatMessage(const CountedPointer<ALogger>& logger) {
    return formatMessage(logger->formatFlags());
}

const QXString<char>& AppLog::LogInfo::formatMessage(int32_t flags) {
    // Loggers with equal flags in a row share the line; a line with the thread id is made afresh each time.
    if (m_formattedFlags != 0 && m_formattedFlags == flags && (flags & LOG_FMT_THREAD) == 0)
        return m_formatted;
    m_formattedFlags = flags;
    m_formatted.clear();
    StringStream line(m_formatted);
    if (flags & LOG_FMT_FILE_LINE)
        line << m_file << " (" << m_lineNumber << "): ";
    if (flags & LOG_FMT_LEVEL)
        line << m_leader;
    if (flags & LOG_FMT_CATEGORY)
        line << m_category << ": ";
    if (flags & LOG_FMT_THREAD)
        line << "thread(" << StringStream::hex(1, static_cast<uint64_t>(QX::Thread::currentThreadID()))
             << "): ";
    if (flags & LOG_FMT_TIME)
        line << m_time << " ";
    const bool withClass = (flags & LOG_FMT_CLASS) != 0;
    const bool withFunction = (flags & LOG_FMT_FUNCTION) != 0;
    if (withClass && withFunction)
        line << "From (" << m_className << "::" << m_functionName << "): ";
    else if (withClass)
        line << "From (" << m_className << "): ";
    else if (withFunction)
        line << "From (" << m_functionName << "): ";
    line << m_message;
    if (m_formatted.empty() || m_formatted.back() != '\n')
        m_formatted.push_back('\n');
    return m_formatted;
}

void AppLog::printMessageString(const char* className, const char* functionName,
                                const QXString<char>& message, const char* category, int32_t level,
                                const char* file, const char* line) {
    if (!admitted(level))
        return;
    printMessageString(QXString<char>(orEmpty(className)), QXString<char>(orEmpty(functionName)), message,
                       QXString<char>(orEmpty(category)), level, file, line);
}

void AppLog::printMessageString(const QXString<char>& className, const QXString<char>& functionName,
                                const QXString<char>& message, const QXString<char>& category, int32_t level,
                                const char* file, const char* line) {
    if (!admitted(level))
        return;
    const int64_t now = currentTime();
    rotateIfDue(now);
    int64_t skew;
    {
        QX::ReaderLock hold(state().loggerListLock);
        skew = state().timeSkew;
    }
    LogInfo info(level, ITime(now + skew).toString("%x %X", ITime::ZoneLocal), category, className,
                 functionName, message, orEmpty(file), orEmpty(line));
    dispatch(info, level, category);
}

bool AppLog::canLog(int32_t level) {
    return admitted(level);
}

void AppLog::addLogger(ALogger* logger, const QXString<char>& name) {
    if (!logger)
        return;
    CountedPointer<ALogger> adopted(logger);
    LogState& s = state();
    QX::WriterLock hold(s.loggerListLock);
    sm_maxCurrLogLevel.store(logger->getMaxLevelSupported(sm_maxCurrLogLevel.load(std::memory_order_relaxed)),
                             std::memory_order_relaxed);
    s.loggers.emplace(name, std::move(adopted));
}

void AppLog::clearLoggers(LogTypes types, const QXString<char>& name) {
    QXString<char> summary("Count of logs by severity:");
    {
        StringStream ss(summary);
        static const char* const labels[9] = {"\n   emergency: ", "\n   alert    : ", "\n   critical : ",
                                              "\n   error    : ", "\n   warning  : ", "\n   note     : ",
                                              "\n   info     : ", "\n   debug    : ", "\n   trace    : "};
        for (int level = 0; level < 9; ++level) {
            const int32_t count = sm_eventCounts[level].load(std::memory_order_relaxed);
            if (count > 0)
                ss << labels[level] << count;
        }
        ss << "\n";
    }
    const int64_t severe = static_cast<int64_t>(sm_emergCount.load()) + sm_alertCount.load() +
                           sm_critCount.load() + sm_errorCount.load();
    // A summary is no error itself: a note when the run had errors (so that it shows beside them), else
    // information.
    printMessageString("AppLog", "clearLoggers", summary, "Log", severe <= 0 ? kInfo : kNote, nullptr,
                       nullptr);

    // The removed loggers are released after the write hold is given up.
    std::vector<CountedPointer<ALogger>> removed;
    LogState& s = state();
    QX::WriterLock hold(s.loggerListLock);
    for (auto it = s.loggers.begin(); it != s.loggers.end();) {
        bool remove;
        switch (types) {
        case ContextLoggers:
            remove = name.empty() ? !it->first.empty() : it->first == name;
            break;
        case ExtraLoggers:
            remove = it->first.empty();
            break;
        default:
            remove = true;
            break;
        }
        if (remove) {
            removed.push_back(std::move(it->second));
            it = s.loggers.erase(it);
        } else {
            ++it;
        }
    }
}

void AppLog::rotationPeriod(uint32_t seconds) {
    LogState& s = state();
    QX::MutexLock hold(s.rotationLock);
    s.rotationPeriod.store(seconds, std::memory_order_relaxed);
    s.nextRotation.store(computeNextRotation(currentTime(), seconds), std::memory_order_relaxed);
}

void AppLog::rotateLogs() {
    LogState& s = state();
    QX::ReaderLock hold(s.loggerListLock);
    // A logger registered under several names rotates once.
    std::set<ALogger*> rotated;
    for (auto& [name, logger] : s.loggers) {
        if (logger && rotated.insert(logger.get()).second)
            logger->rotate();
    }
}

void AppLog::timeSkew(int64_t seconds) {
    LogState& s = state();
    bool announce;
    {
        QX::WriterLock hold(s.loggerListLock);
        sm_noteCount.fetch_add(1, std::memory_order_relaxed);
        s.timeSkew = seconds;
        announce = sm_maxCurrLogLevel.load(std::memory_order_relaxed) >= kNote &&
                   sm_maxLogLevel.load(std::memory_order_relaxed) >= kNote;
    }
    // Logged after the write hold is given up: logging may rotate, which takes the rotation lock, and the
    // rotation lock is always taken before the logger list's lock.
    if (announce) {
        StringStream text;
        text << "Computer time: " << ITime(currentTime()).toString("%x %X", ITime::ZoneLocal)
             << "  is now skewed by " << static_cast<long long>(seconds) << " seconds.";
        printMessageString("AppLog", "timeSkew", text.str(), "", kNote, __FILE__,
                           QX_LOG_LINE_TEXT_(__LINE__));
    }
}

int64_t AppLog::nextRotationTime() {
    return state().nextRotation.load(std::memory_order_relaxed);
}

void AppLog::setClock(int64_t (*now)()) {
    state().clock.store(now, std::memory_order_release);
}

int64_t AppLog::now() {
    return currentTime();
}
