/*
 * Copies sections of other INI files into this one, using m_mergedFiles to refuse a second whole
 * merge of the same resolved path.
 */
#include "Utils/Config/MergedConfigFile.h"

MergedConfigFile::MergedConfigFile(const QXString<char>& path, bool writable) : ConfigFile(path, writable) {
    m_mergedFiles.insert(m_filename);
}

bool MergedConfigFile::mergeFile(const QXString<char>& path) {
    QX::MutexLock hold(m_mutex);
    const QXString<char> resolved = resolveFilename(path);
    if (m_mergedFiles.count(resolved) != 0 || !exists(resolved))
        return false;
    ConfigFile other(resolved, false);
    for (const auto& [name, section] : other.sections())
        insert(name, section);
    // Recorded only after the copy, so a path that did not exist can be tried again later.
    m_mergedFiles.insert(resolved);
    return true;
}

bool MergedConfigFile::mergeFileSection(const QXString<char>& path, const QXString<char>& section) {
    QX::MutexLock hold(m_mutex);
    const QXString<char> resolved = resolveFilename(path);
    // mergeFile() locks m_mutex again, so this relies on a recursive mutex.
    if (m_mergedFiles.count(resolved) == 0)
        return mergeFile(resolved);
    ConfigFile other(resolved, false);
    const VDictionary* found = other.findSection(section);
    if (found == nullptr)
        return false;
    insert(section, *found);
    return true;
}
