/*
 * Looks up and appends file entries in a plain vector; since entries are only ever appended here,
 * an index handed out stays valid until the table is cleared.
 */
#include "AppFramework/Framework/Resources/FileVerTable.h"

bool FileVerTable::find(const FileVer& ver, uint32_t& index) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!(m_entries[i] < ver) && !(ver < m_entries[i])) {
            index = static_cast<uint32_t>(i);
            return true;
        }
    return false;
}

uint32_t FileVerTable::GetFileVerID(const FileVer& ver) {
    uint32_t index = 0;
    if (find(ver, index))
        return index;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name.empty())
            return static_cast<uint32_t>(i);
    m_entries.push_back(FileVer(QXString<char>(), 1, 0));
    return static_cast<uint32_t>(m_entries.size() - 1);
}

uint32_t FileVerTable::RegisterFileVer(const FileVer& ver) {
    uint32_t index = 0;
    if (find(ver, index))
        return index;
    m_entries.push_back(ver);
    return static_cast<uint32_t>(m_entries.size() - 1);
}
