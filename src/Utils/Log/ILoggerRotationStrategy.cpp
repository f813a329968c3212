/*
 * Moves a logger's file to a new name and gives the logger a fresh file under the old one.
 * rotate() drives the steps, and the virtual methods it calls supply the name, the preparation,
 * the rename and the opening, so a derived class can change one step without touching the order.
 * The base supplies no name, so by itself it never rotates. When the switch is on, a rotation ends
 * by handing performMaintenance() to the thread policy.
 */
#include "Utils/Log/ILoggerRotationStrategy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogger.h"
#include "Utils/System/ITime.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

bool ALoggerRotationStrategy::runMaintenanceAsync() {
    // False tells only that the switch is on: it also comes back when there is no policy or the
    // submission threw.
    if (!doMaintenance())
        return true;
    try {
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy();
        if (policy)
            policy->submit(
                new IBackgroundWork(new FuncHandleM(this, &ALoggerRotationStrategy::performMaintenance),
                                    "ALoggerRotationStrategy::runMaintenanceAsync", nullptr, this));
    } catch (const IException&) {
        // No thread for it: the old files stay until the next rotation tries again.
    }
    return false;
}

bool ALoggerRotationStrategy::doMaintenance() const {
    // Pairs with the release store in the setter, so a thread that sees the switch on also sees
    // what was written before it was set.
    return m_doMaintenance.load(std::memory_order_acquire);
}

void ALoggerRotationStrategy::doMaintenance(bool on) {
    m_doMaintenance.store(on, std::memory_order_release);
}

bool ALoggerRotationStrategy::performMaintenance() {
    return !doMaintenance();
}

namespace {

// Clears the flag however rotate() leaves.
class RotatingFlag {
public:
    explicit RotatingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RotatingFlag() { m_flag = false; }
    // A copy's destructor would clear the flag while the rotation still runs.
    RotatingFlag(const RotatingFlag&) = delete;
    RotatingFlag& operator=(const RotatingFlag&) = delete;

private:
    bool& m_flag;
};

// The system's text for an error number.
QXString<char> errorString(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    return QXString<char>(strerror_r(error, buffer, sizeof buffer));
}

} // namespace

void ILoggerRotationStrategy::logger(ILogger* logger) {
    m_logger = logger;
    if (logger && m_rotateOnAttach)
        rotate();
}

QXString<char> ILoggerRotationStrategy::lastRotatedName() const {
    QX::MutexLock hold(ILogger::msgLock());
    return m_lastRotatedName;
}

bool ILoggerRotationStrategy::rotate() {
    // A nested call must leave here, before a RotatingFlag is built, or its destructor would clear
    // the flag of the outer rotation.
    if (m_filename.empty() || !m_logger || m_rotating)
        return false;
    RotatingFlag rotating(m_rotating);

    QXString<char> newName;
    // The logger still has its old file open here, so giving up leaves logging as it was.
    if (!calculateNewFilename(m_filename, newName) || !doPreMoveMaintenance(m_filename, newName))
        return false;
    // Set before the rename, so it names the target even when the move then fails.
    m_lastRotatedName = newName;

    if (m_logger->hasFile()) {
        StringStream notice;
        notice << "\n\nNOTIFY: " << ITime(AppLog::now()).toString("%x %X", ITime::ZoneLocal) << " Renaming "
               << m_filename << " to " << newName;
        m_logger->logMsg(AppLog::kNote, notice.str());
        m_logger->closeFile();
    }

    bool ok = true;
    QXString<char> errorText;
    int32_t errorNumber = 0;
    if (IFile::exists(m_filename))
        ok = rotateOldToNew(m_filename, newName, errorText, errorNumber);

    IFile* file = openFile(m_filename);
    // Read at once, since the calls that follow may change errno; it counts only when `file` is
    // null.
    const int openError = errno;
    m_logger->setFile(file);
    if (!ok) {
        StringStream warning;
        warning << "\n\nWARNING: Rename error has occurred. " << errorText << " (" << errorNumber << ")\n";
        // The old file keeps its name and simply continues. When it cannot take the warning, the system log
        // does, so that the failure is reported somewhere.
        if (!file || !m_logger->logMsg(AppLog::kWarning, warning.str()))
            OS_OutputDebugString(warning.str().c_str());
    }
    if (!file) {
        StringStream text;
        text << "Cannot open the log file " << m_filename << ": " << errorString(openError) << " ("
             << openError << ")";
        OS_OutputDebugString(text.str().c_str());
    }

    if (doMaintenance())
        runMaintenanceAsync();
    return ok;
}

IFile* ILoggerRotationStrategy::openFile(const QXString<char>& fileName) {
    return ILogger::openLogFile(fileName);
}

bool ILoggerRotationStrategy::calculateNewFilename(const QXString<char>&, QXString<char>&) {
    return false;
}

bool ILoggerRotationStrategy::rotateOldToNew(const QXString<char>& from, const QXString<char>& to,
                                             QXString<char>& errorText, int32_t& errorNumber) {
    // rename() replaces a file that already has the target name, and fails with EXDEV across file
    // systems.
    if (::rename(from.c_str(), to.c_str()) == 0) {
        errorNumber = 0;
        return true;
    }
    errorNumber = errno;
    errorText = errorString(errorNumber);
    return false;
}

bool ILoggerRotationStrategy::doPreMoveMaintenance(const QXString<char>&, const QXString<char>&) {
    return true;
}
