// ILogger: the logger that writes lines to a log file, or to an open standard I/O stream such as standard
// error, and rotates its file through a rotation strategy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "Utils/Log/ALogger.h"
#include "Utils/Log/ILoggerRotationStrategy.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class IFile;

namespace QX {
class Mutex;
}

class ILogger : public ALogger {
public:
    // Writes to an open stream, which it never closes; a null stream leaves the logger without a file. No
    // file name and no strategy: it never rotates.
    ILogger(FILE* stream, int32_t levelMask, int32_t formatFlags);
    // A log file rotated by date (a DateRotationStrategy that keeps every rotated file).
    ILogger(const QXString<char>& fileName, int32_t levelMask, int32_t formatFlags);
    // A log file rotated by `strategy` (null: by date, as above). Takes its own reference to the strategy,
    // attaches itself to it (which rotates at once when the strategy rotates on attaching), and opens the
    // file through the strategy when no rotation has (by default: for writing, created when missing, not
    // emptied, positioned at its end). When
    // that fails the logger has no file, and its first line makes the dispatcher remove it.
    ILogger(const QXString<char>& fileName, ILoggerRotationStrategy* strategy, int32_t levelMask,
            int32_t formatFlags);
    ~ILogger() override;

    // Rotates the file through the strategy under msgLock(); nothing for a logger over a stream.
    void rotate() override;
    // Writes and flushes the line. When that fails, rotates once and writes the line once more into the
    // fresh file: true then whatever the outcome, false only when no file could be opened. After such a
    // retry failed too, further failures do not rotate again until a line has been written: a full disk
    // would otherwise rotate at every line and push the kept old logs out with empty files. A failure while
    // this logger's file is being rotated returns false without rotating. False when there is no file.
    bool logMsg(int32_t level, const QXString<char>& line) override;
    // The same as logMsg.
    bool logMsgCopy(int32_t level, QXString<char> line) override;

    // The log file's path; empty for a logger over a stream.
    const QXString<char>& filename() const noexcept { return m_filename; }
    ILoggerRotationStrategy* strategy() const noexcept { return m_strategy.get(); }

    // The file operations of the rotation strategies; the caller holds msgLock() (or is constructing).
    bool hasFile() const noexcept;
    // Closes and deletes the file; the logger then has none.
    void closeFile();
    // Gives the logger `file` (adopted; null: no file), closing any it had.
    void setFile(IFile* file);
    // Opens `fileName` as a log file is opened (see the constructor); null when that fails, with errno
    // telling why.
    static IFile* openLogFile(const QXString<char>& fileName);

    // The one lock that serialises the output and the rotation of every ILogger. It is taken after the
    // dispatcher's rotation lock and logger-list lock.
    static QX::Mutex& msgLock();

private:
    // Writes and flushes the line; false when no byte went out or the flush failed.
    bool writeLine(const QXString<char>& line);

    std::unique_ptr<IFile> m_file;
    QXString<char> m_filename;
    SmartPointer<ILoggerRotationStrategy> m_strategy;
    // Set when a write failed again after the rotation it caused; cleared by the next line written.
    bool m_writeFailing = false;
    // Whether lost lines (a full disk) were reported (OS_NoteWriteFailure).
    bool m_lossReported = false;
    void reportLostLines(int error);
};
