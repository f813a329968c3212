/*
 * Passes false for writable; commit() leaves merged sections in memory and resets only m_dirty.
 */
#include "Utils/Config/ReadOnlyMergedConfigFile.h"

ReadOnlyMergedConfigFile::ReadOnlyMergedConfigFile(const QXString<char>& path)
    : MergedConfigFile(path, false) {}

bool ReadOnlyMergedConfigFile::commit() {
    QX::MutexLock lock(m_mutex);
    m_dirty = false;
    return true;
}
