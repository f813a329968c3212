/*
 * Keeps two in-memory maps, one of index records grouped by file name and one of volumes keyed by
 * number. Lookups return pointers into these maps, so a later change can leave them dangling, and
 * no lock is taken here. Choosing a place for a new record changes no entry: until the caller has
 * raised the chosen volume's high-water mark, the same place is given out again.
 */
#include "Res/Volumes/VolumeRegistries.h"

#include <cstdio>

#include "Utils/Values/IException.h"

// ---------------------------------------------------------------------------------------------------------
// FileRegistry

void FileRegistry::AddUniqueEntry(const Entry& entry) {
    // Growing the vector may move its entries, so pointers obtained earlier for this name must not
    // be kept across an add.
    m_names[entry.name].push_back(entry);
}

void FileRegistry::RemoveEntry(const Entry& entry) {
    auto found = m_names.find(entry.name);
    if (found == m_names.end())
        return;
    std::vector<Entry>& entries = found->second;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Only the index position is compared, so a copy of the entry is enough to remove it.
        if (it->indexPosition == entry.indexPosition) {
            entries.erase(it);
            break;
        }
    }
    // Dropping the emptied name keeps empty() and find() truthful.
    if (entries.empty())
        m_names.erase(found);
}

void FileRegistry::GatherAllEntries(std::map<uint32_t, Entry*>& out) {
    out.clear();
    for (auto& [name, entries] : m_names)
        for (Entry& entry : entries)
            out[entry.indexPosition] = &entry;
}

void FileRegistry::GatherEntriesByVolume(uint32_t volume, std::map<uint32_t, const Entry*>& out) const {
    out.clear();
    for (const auto& [name, entries] : m_names)
        for (const Entry& entry : entries)
            if (entry.volume == volume)
                out[entry.indexPosition] = &entry;
}

const FileRegistry::Entry* FileRegistry::current(const QXString<char>& name) const {
    auto found = m_names.find(name);
    return found == m_names.end() || found->second.empty() ? nullptr : &found->second.back();
}

const std::vector<FileRegistry::Entry>* FileRegistry::find(const QXString<char>& name) const {
    auto found = m_names.find(name);
    return found == m_names.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------------------------------------
// VolumeRegistry

void VolumeRegistry::Entry::openVolumeIfNeeded(bool create) {
    if (!file->isOpen())
        file->open(path, IFile::ReadWrite, create ? IFile::OpenAlways : IFile::OpenExisting, IFile::SeekEnd);
    if (!file->isOpen())
        throw IException(IException::kFileHeader, "Invalid file handle");
}

QXString<char> VolumeRegistry::volumeFileName(uint32_t volume) {
    char name[32];
    // The precision is a minimum: 7 gives vol_00007.bin, while a ten-digit number is written whole
    // and still fits the buffer.
    std::snprintf(name, sizeof name, "vol_%.5u.bin", volume);
    return QXString<char>(name);
}

VolumeRegistry::Entry* VolumeRegistry::FindOrCreateEntry(const QXString<char>& dir, uint32_t volume,
                                                         bool& created, bool& exists) {
    created = false;
    exists = false;
    auto found = m_volumes.find(volume);
    if (found != m_volumes.end())
        return &found->second;
    // No separator is inserted, so `dir` must already end with one.
    const QXString<char> path = dir + volumeFileName(volume);
    created = true;
    exists = IFile::exists(path);
    // Map nodes do not move, so the pointer stays good until this volume is erased or the registry
    // cleared.
    return &m_volumes.try_emplace(volume, volume, path).first->second;
}

void VolumeRegistry::CalcNewFileVolumeLocation(uint64_t threshold, int64_t& currentVolume, uint32_t& volume,
                                               uint32_t& offset, uint64_t recordBytes) const {
    // The threshold is held against the present end, not the end after the write: with threshold
    // 1000, a volume at 990 still takes 50 bytes and ends at 1040.
    const auto takes = [&](const Entry& entry) {
        return (threshold == 0 || entry.highWater < threshold) &&
               entry.highWater + recordBytes <= 0xFFFFFFFFull;
    };
    const auto choose = [&](uint32_t number, uint64_t at) {
        volume = number;
        offset = static_cast<uint32_t>(at);
        currentVolume = number;
    };
    if (m_volumes.empty()) {
        choose(0, 0);
        return;
    }
    // The range check comes before the cast, which would otherwise turn 4294967296 into volume 0.
    if (currentVolume >= 0 && currentVolume <= 0xFFFFFFFF) {
        auto current = m_volumes.find(static_cast<uint32_t>(currentVolume));
        if (current != m_volumes.end() && takes(current->second)) {
            choose(current->first, current->second.highWater);
            return;
        }
    }
    for (const auto& [number, entry] : m_volumes) {
        if (takes(entry)) {
            choose(number, entry.highWater);
            return;
        }
    }
    // Keys ascend, so the first mismatch is the lowest free number: volumes 0, 1, 3 give 2, and 0,
    // 1, 2 give 3.
    uint32_t gap = 0;
    for (const auto& [number, entry] : m_volumes) {
        if (number != gap)
            break;
        ++gap;
    }
    choose(gap, 0);
}

VolumeRegistry::Entry* VolumeRegistry::find(uint32_t volume) {
    auto found = m_volumes.find(volume);
    return found == m_volumes.end() ? nullptr : &found->second;
}

void VolumeRegistry::erase(uint32_t volume) {
    m_volumes.erase(volume);
}

uint64_t VolumeRegistry::totalHighWater() const {
    uint64_t total = 0;
    for (const auto& [number, entry] : m_volumes)
        total += entry.highWater;
    return total;
}
