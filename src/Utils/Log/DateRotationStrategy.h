// DateRotationStrategy: rotates a log file to a name beside it that carries the date its period began,
// "<name without extension>.<yyyymmdd>.<n><extension>", and can delete rotated files older than a number of
// days.
#pragma once

#include <cstdint>

#include "Utils/Log/ILoggerRotationStrategy.h"
#include "Utils/System/ITime.h"

class DateRotationStrategy : public ILoggerRotationStrategy {
public:
    // The current period began at the file's modification time when the file exists, else now (the
    // dispatcher's clock, AppLog::now). Rotated files older than `keepDays` days are deleted by maintenance;
    // 0 or less keeps them all.
    DateRotationStrategy(const QXString<char>& fileName, int32_t keepDays);
    ~DateRotationStrategy() override = default;

    // With keepDays above 0: deletes every plain file beside the log whose name has the shape of a rotated
    // name of it ("<prefix>.*.*<suffix>") and whose modification time is more than keepDays days before now
    // (local calendar days, at the present time of day). True when a file was deleted.
    bool performMaintenance() override;
    // The first free name of numbers 0 to 99 for the date on which the current period began (local time);
    // the next period begins now. False, and no rotation, when all 100 names are taken.
    bool calculateNewFilename(const QXString<char>& fileName, QXString<char>& newName) override;

    int32_t keepDays() const noexcept { return m_keepDays; }
    ITime lastTime() const noexcept { return m_lastTime; }

private:
    // The file name split at its last "." after the last "/": the part before it, and the rest with the dot
    // (empty when there is no such dot).
    void splitName(QXString<char>& prefix, QXString<char>& suffix) const;

    ITime m_lastTime;
    const int32_t m_keepDays;
};
