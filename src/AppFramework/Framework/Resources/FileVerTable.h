// FileVerTable: the table of the files a scene or asset-bag file refers to; node records store a referenced
// file as its index here. One entry stands for an undefined dependency (an empty name): references to files
// the table does not hold are written as that entry's index.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Files/FileVer.h"

class FileVerTable {
public:
    // The entry at `index`, or null when the table has no such entry.
    const FileVer* GetFileVer(uint32_t index) const {
        return index < m_entries.size() ? &m_entries[index] : nullptr;
    }
    // The index of `ver` (same name without regard to case, same revision); for a file not in the table, the
    // index of the undefined dependency, entered on first need.
    uint32_t GetFileVerID(const FileVer& ver);
    // Enters `ver` unless an equal entry is present; returns its index.
    uint32_t RegisterFileVer(const FileVer& ver);
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

private:
    bool find(const FileVer& ver, uint32_t& index) const;

    std::vector<FileVer> m_entries;
};
