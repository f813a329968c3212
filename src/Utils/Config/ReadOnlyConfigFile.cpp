/*
 * Changes stay in memory: commit() only resets m_dirty, under the mutex.
 */
#include "Utils/Config/ReadOnlyConfigFile.h"

ReadOnlyConfigFile::ReadOnlyConfigFile(const QXString<char>& path) : ConfigFile(path, false) {}

bool ReadOnlyConfigFile::commit() {
    QX::MutexLock lock(m_mutex);
    m_dirty = false;
    return true;
}
