/*
 * Orders FileVers by name and revision, and merges collections of them so that the higher revision
 * of a name wins. The list is thinned in place through its iterators. The registry keeps a vector
 * of entries and a map from name to position in step; merging into a filled registry, like the
 * export from MaxFileVers, goes through addOrUpdateEntry.
 */
#include "Utils/Files/FileVer.h"

#include <unordered_map>

bool operator<(const FileVer& a, const FileVer& b) {
    int c = a.name.compareTo(b.name);
    if (c != 0)
        return c < 0;
    return a.revision < b.revision;
}

void FileVerList::removeDuplicates() {
    // One pass from the front; `best` points at the surviving entry of each name seen so far.
    std::unordered_map<QXString<char>, iterator> best;
    for (auto it = begin(); it != end();) {
        auto [slot, isNew] = best.try_emplace(it->name, it);
        if (isNew) {
            ++it;
        } else if (slot->second->revision < it->revision) {
            // Erasing a list node leaves iterators to the other nodes valid, so `it` and the rest
            // of the map still hold. With revisions 3, 5, 5 of one name, the first 5 replaces the
            // 3 here and the second 5 is erased below.
            erase(slot->second);
            slot->second = it;
            ++it;
        } else {
            it = erase(it);
        }
    }
}

void FileVerList::removeByFilename(const std::set<QXString<char>>& names) {
    remove_if([&names](const FileVer& v) { return names.count(v.name) != 0; });
}

void FileVerRegistry::addOrUpdateEntry(const FileVer& ver) {
    auto found = m_index.find(ver.name);
    if (found == m_index.end()) {
        m_entries.push_back(ver);
        try {
            // Entries are not removed singly once indexed, so this position stays right until
            // clear().
            m_index.emplace(ver.name, static_cast<unsigned int>(m_entries.size() - 1));
        } catch (...) {
            m_entries.pop_back(); // keep entries and index describing the same names
            throw;
        }
        return;
    }
    FileVer& stored = m_entries[found->second];
    if (stored.revision < ver.revision) {
        stored.revision = ver.revision;
        stored.size = ver.size;
    }
}

void FileVerRegistry::clear() {
    m_entries.clear();
    m_index.clear();
}

bool FileVerRegistry::findIndexOf(const QXString<char>& name, unsigned int& index) const {
    auto found = m_index.find(name);
    if (found == m_index.end()) {
        index = 0;
        return false;
    }
    index = found->second;
    return true;
}

bool FileVerRegistry::getEntryByIndex(size_t index, FileVer& out) const {
    if (index >= m_entries.size())
        return false;
    out = m_entries[index];
    return true;
}

void FileVerRegistry::copyTo(FileVerList& list) const {
    list.insert(list.end(), m_entries.begin(), m_entries.end());
}

void FileVerRegistry::copyTo(std::vector<FileVer>& v) const {
    v.insert(v.end(), m_entries.begin(), m_entries.end());
}

void FileVerRegistry::copyTo(FileVerRegistry& other) const {
    if (&other == this)
        return; // merging a registry into itself changes nothing
    if (other.empty()) {
        // The index can be copied as it is because the entries keep their positions.
        other.m_entries = m_entries;
        other.m_index = m_index;
        return;
    }
    for (const FileVer& ver : m_entries)
        other.addOrUpdateEntry(ver);
}

void FileVerRegistry::copySortedTo(std::vector<FileVer>& v) const {
    v.reserve(v.size() + m_entries.size());
    // The map runs in name order, so nothing has to be sorted.
    for (const auto& [name, index] : m_index)
        v.push_back(m_entries[index]);
}

bool MaxFileVers::add(const FileVer& ver) {
    auto [it, isNew] = try_emplace(ver.name, ver);
    if (isNew)
        return true;
    // An equal revision passes this test, so false means that a strictly higher one is stored.
    if (it->second.revision > ver.revision)
        return false;
    it->second.revision = ver.revision;
    return true;
}

void MaxFileVers::toList(FileVerRegistry& registry) const {
    for (const auto& [name, ver] : *this)
        registry.addOrUpdateEntry(ver);
}
