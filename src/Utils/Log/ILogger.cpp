#include "Utils/Log/ILogger.h"

#include <cerrno>
#include <cstring>

#include "Utils/Files/IFileFStream.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Log/DateRotationStrategy.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/Mutex.h"

ILogger::ILogger(FILE* stream, int32_t levelMask, int32_t formatFlags) : ALogger(levelMask, formatFlags) {
    if (stream)
        m_file = std::make_unique<IFileFStream>(stream);
}

ILogger::ILogger(const QXString<char>& fileName, int32_t levelMask, int32_t formatFlags)
    : ILogger(fileName, nullptr, levelMask, formatFlags) {}

ILogger::ILogger(const QXString<char>& fileName, ILoggerRotationStrategy* strategy, int32_t levelMask,
                 int32_t formatFlags)
    : ALogger(levelMask, formatFlags), m_filename(fileName),
      m_strategy(strategy ? strategy : new DateRotationStrategy(fileName, -1)) {
    // Attaching may rotate, and a rotation opens the file.
    m_strategy->logger(this);
    if (!m_file)
        m_file.reset(m_strategy->openFile(m_filename));
}

ILogger::~ILogger() {
    // A maintenance work item may keep the strategy a little longer; it must not see this logger.
    if (m_strategy && m_strategy->logger() == this)
        m_strategy->logger(nullptr);
}

QX::Mutex& ILogger::msgLock() {
    // Never destroyed: loggers may write during exit processing.
    static QX::Mutex* lock = new QX::Mutex;
    return *lock;
}

void ILogger::rotate() {
    if (m_filename.empty() || !m_strategy)
        return;
    QX::MutexLock hold(msgLock());
    m_strategy->rotate();
}

bool ILogger::logMsg(int32_t, const QXString<char>& line) {
    QX::MutexLock hold(msgLock());
    if (!m_file)
        return false;
    if (writeLine(line)) {
        m_writeFailing = false;
        return true;
    }
    int error = errno;
    // A line the rotation writes (its NOTIFY and WARNING lines) must not start another rotation: with a file
    // that keeps failing, rotations would nest without end.
    if (m_strategy && m_strategy->rotating())
        return false;
    // The fresh file of the last rotation failed as well: rotating at every line would only replace the kept
    // old logs with empty files. The line is lost; the next one written clears the state.
    if (m_writeFailing) {
        reportLostLines(error);
        return true;
    }
    rotate();
    if (!m_file) {
        reportLostLines(error);
        return false;
    }
    m_writeFailing = !writeLine(line);
    if (m_writeFailing) {
        error = errno;
        reportLostLines(error);
    }
    return true;
}

void ILogger::reportLostLines(int error) {
    // Said once per logger, and not for a stream (standard error cannot report its own failure).
    if (m_lossReported || m_filename.empty())
        return;
    m_lossReported = true;
    OS_NoteWriteFailure("The log file " + m_filename + " cannot be written: " +
                        std::strerror(error != 0 ? error : EIO) + ".");
}

bool ILogger::logMsgCopy(int32_t level, QXString<char> line) {
    return logMsg(level, line);
}

bool ILogger::writeLine(const QXString<char>& line) {
    if (line.empty())
        return true; // nothing to write is not a failure of the file
    if (m_file->print(line) <= 0)
        return false;
    return m_file->flush();
}

bool ILogger::hasFile() const noexcept {
    return m_file != nullptr;
}

void ILogger::closeFile() {
    if (m_file)
        m_file->close();
    m_file.reset();
}

void ILogger::setFile(IFile* file) {
    closeFile();
    m_file.reset(file);
}

IFile* ILogger::openLogFile(const QXString<char>& fileName) {
    auto file = std::make_unique<IFileUnix>(fileName, IFile::WriteOnly, IFile::OpenAlways, IFile::SeekEnd);
    if (!file->isOpen()) {
        const int error = errno;
        file.reset();
        errno = error;
        return nullptr;
    }
    return file.release();
}
