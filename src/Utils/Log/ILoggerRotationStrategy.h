// Rotation of log files: ALoggerRotationStrategy, the base with the file name and the maintenance switch, and
// ILoggerRotationStrategy, which rotates the file of an ILogger: it closes the file, renames it to the name
// its kind chooses and opens a fresh file of the old name for the logger. The kinds are in
// FixedCountRotationStrategy.h and DateRotationStrategy.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class IFile;
class ILogger;

// A strategy starts with reference count 0 and lives as long as the holders that took references (the
// logger that owns it, a maintenance work item).
class ALoggerRotationStrategy : public SmartBody {
public:
    explicit ALoggerRotationStrategy(const QXString<char>& fileName) : m_filename(fileName) {}
    ~ALoggerRotationStrategy() override = default;

    // Rotates the file; true when it was renamed (or there was none to rename) and a fresh one opened.
    virtual bool rotate() = 0;
    // With maintenance switched on, submits a work item ("ALoggerRotationStrategy::runMaintenanceAsync",
    // holding a reference to this strategy) that calls performMaintenance to the thread manager's default
    // policy and returns false; otherwise does nothing and returns true.
    virtual bool runMaintenanceAsync();
    // Whether maintenance runs after each rotation (off at construction).
    virtual bool doMaintenance() const;
    virtual void doMaintenance(bool on);
    // Clears up old rotated files. The base only returns the negation of the switch.
    virtual bool performMaintenance();

    const QXString<char>& filename() const noexcept { return m_filename; }

protected:
    const QXString<char> m_filename;
    // Read by the maintenance thread, hence atomic.
    std::atomic<bool> m_doMaintenance{false};
};

// Rotates the file of the ILogger attached to it. Rotation runs under ILogger::msgLock() (the logger takes
// it; the rotation at attaching runs before the logger is shared). A rotation never starts while one of the
// same strategy runs: the lines the rotation itself writes through the logger are then written, or refused,
// without a second rotation.
class ILoggerRotationStrategy : public ALoggerRotationStrategy {
public:
    explicit ILoggerRotationStrategy(const QXString<char>& fileName) : ALoggerRotationStrategy(fileName) {}
    ~ILoggerRotationStrategy() override = default;

    // Attaches the logger (not owned: the logger owns the strategy) and rotates at once when rotateOnAttach
    // is set.
    void logger(ILogger* logger);
    ILogger* logger() const noexcept { return m_logger; }

    // Asks the kind for the new name (calculateNewFilename, then doPreMoveMaintenance), writes a NOTIFY line
    // naming both into the old file and closes it, renames it, opens a fresh file of the old name for the
    // logger and reports a failed rename in it with a WARNING line; then maintenance when switched on. False
    // when no name was found, when no logger is attached, when a rotation already runs, or when the rename
    // failed. A failure the log file cannot take (no file could be opened, or the WARNING line could not be
    // written) goes to the system log instead.
    bool rotate() override;

    // The new name for `fileName`; the base finds none (false: no rotation).
    virtual bool calculateNewFilename(const QXString<char>& fileName, QXString<char>& newName);
    // Renames the file with the POSIX rename call; on failure gives the system's error number and its text.
    virtual bool rotateOldToNew(const QXString<char>& from, const QXString<char>& to,
                                QXString<char>& errorText, int32_t& errorNumber);
    // Makes room for the new name before the move; false stops the rotation. The base does nothing.
    virtual bool doPreMoveMaintenance(const QXString<char>& fileName, const QXString<char>& newName);
    // Opens the logger's file, at its construction and after each rotation: the base opens it as
    // ILogger::openLogFile does. Null when that fails, with errno telling why.
    virtual IFile* openFile(const QXString<char>& fileName);

    // Whether attaching a logger rotates at once (off at construction). The main log sets it before its
    // logger is built, so that each run starts a fresh file.
    bool rotateOnAttach() const noexcept { return m_rotateOnAttach; }
    void rotateOnAttach(bool on) noexcept { m_rotateOnAttach = on; }

    // The name the file received in the last rotation that got that far; empty before.
    QXString<char> lastRotatedName() const;

    // True while rotate() runs.
    bool rotating() const noexcept { return m_rotating; }

protected:
    QXString<char> m_lastRotatedName;
    ILogger* m_logger = nullptr;
    bool m_rotateOnAttach = false;
    bool m_rotating = false;
};
