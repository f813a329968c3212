// ALogger: the base of every log destination registered with AppLog, with its level mask and the format
// flags that choose the parts of its lines.
#pragma once

#include <atomic>
#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

// Format flags: which parts precede the message in a logger's lines. They appear in this order: file and
// line, level, category, thread, time, class and function.
enum : int32_t {
    LOG_FMT_LEVEL = 0x01,     // the level's leader text
    LOG_FMT_TIME = 0x02,      // the time stamp, " "
    LOG_FMT_CATEGORY = 0x04,  // category, ": "
    LOG_FMT_CLASS = 0x08,     // "From (" class ...
    LOG_FMT_FUNCTION = 0x10,  // ... function "): "
    LOG_FMT_FILE_LINE = 0x20, // file, " (", line, "): "
    LOG_FMT_THREAD = 0x40,    // "thread(0x...): "
};

// A log destination. Registered with AppLog::addLogger, which adopts the caller's reference. Derived kinds
// implement logMsg; a false result from logMsg or logMsgCopy makes the dispatcher remove the logger.
class ALogger : public CountedBody {
public:
    // `levelMask` has bit n set for each level n (0 emergency ... 8 trace) the logger takes.
    ALogger(int32_t levelMask, int32_t formatFlags) : m_levelMask(levelMask), m_formatFlags(formatFlags) {}
    ~ALogger() override = default;

    // Starts a new log file where the kind has one; the base does nothing.
    virtual void rotate();
    // Writes one formatted line (it ends with a line feed) of the given level.
    virtual bool logMsg(int32_t level, const QXString<char>& line) = 0;
    // The same with the line taken by value, for work on another thread (a BackgroundLogger delivers its
    // lines through it). The base passes the line to logMsg, so that every kind can stand behind a
    // BackgroundLogger.
    virtual bool logMsgCopy(int32_t level, QXString<char> line);

    // The level named "emerg", "alert", "crit", "error", "warn", "note", "info", "debug" or "trace" (exact
    // case; any other text means debug), as its own bit when `single` is true, else as the mask of that
    // level and every more severe one.
    static int32_t getLogLevel(const QXString<char>& name, bool single);

    // The larger of `current` and the highest level whose bit is set in the level mask.
    int32_t getMaxLevelSupported(int32_t current) const;

    // logMsg when the logger takes `level`; true otherwise.
    bool write(const QXString<char>& line, int32_t level);

    bool takesLevel(int32_t level) const noexcept {
        return level >= 0 && level < 32 && (levelMask() & (int32_t(1) << level)) != 0;
    }

    int32_t levelMask() const noexcept { return m_levelMask.load(std::memory_order_relaxed); }
    void levelMask(int32_t mask) noexcept { m_levelMask.store(mask, std::memory_order_relaxed); }
    int32_t formatFlags() const noexcept { return m_formatFlags.load(std::memory_order_relaxed); }
    void formatFlags(int32_t flags) noexcept { m_formatFlags.store(flags, std::memory_order_relaxed); }

protected:
    // Read by the dispatching threads while others may change them (remote control, a background logger
    // passing its own on), hence atomic.
    std::atomic<int32_t> m_levelMask;
    std::atomic<int32_t> m_formatFlags;
};
