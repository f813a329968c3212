/*
 * Keeps old logs in a folder as a numbered series. calculateNewFilename always names number 0 as
 * the destination, and doPreMoveMaintenance must run before the log is moved there, since it
 * shifts the older files up to free that name.
 */
#include "Utils/Log/FixedCountRotationStrategy.h"

#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Text/StringStream.h"

// Raising count to at least 1 keeps count - 1, the highest number used, from going negative.
FixedCountRotationStrategy::FixedCountRotationStrategy(const QXString<char>& fileName,
                                                       const QXString<char>& folder, int32_t count)
    : ILoggerRotationStrategy(fileName), m_count(count < 1 ? 1 : count), m_folder(folder),
      m_baseName(IPath::baseName(fileName)), m_extension(IPath::extension(fileName)) {
    // A folder that cannot be made stays the target: the rename then fails and says why in the log.
    if (!IDir::isdir(m_folder))
        IDir::makeDir(m_folder);
}

bool FixedCountRotationStrategy::performMaintenance() {
    return ALoggerRotationStrategy::performMaintenance();
}

QXString<char> FixedCountRotationStrategy::numberedName(int32_t n) const {
    QXString<char> name;
    StringStream out(name);
    out << m_folder << "/" << m_baseName << "." << n << "." << m_extension;
    return name;
}

bool FixedCountRotationStrategy::calculateNewFilename(const QXString<char>&, QXString<char>& newName) {
    newName = numberedName(0);
    return !newName.empty();
}

bool FixedCountRotationStrategy::doPreMoveMaintenance(const QXString<char>&, const QXString<char>& newName) {
    if (!IFile::exists(newName))
        return true;
    const QXString<char> oldest = numberedName(m_count - 1);
    if (IFile::exists(oldest))
        IFile::remove(oldest);
    // Going down from the top vacates each number before the next file needs it: with count 3, 2
    // is deleted, 1 becomes 2, then 0 becomes 1. With count 1 the loop does not run.
    for (int32_t n = m_count - 2; n >= 0; --n) {
        const QXString<char> from = numberedName(n);
        if (IFile::exists(from))
            IFile::rename(from, numberedName(n + 1));
    }
    return true;
}
