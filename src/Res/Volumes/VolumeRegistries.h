// FileRegistry and VolumeRegistry: the volume store's in-memory mirror of its index file. The file registry
// holds every live index record by file name (in index order, the last one of a name being its current
// copy); the volume registry holds every volume those records use, with its file and its high-water mark.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Utils/Files/FileVer.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Text/QXString.h"

class FileRegistry {
public:
    // One live index record: the file's name, revision and size, and where its record lies in the index
    // and its bytes in the volumes.
    struct Entry : FileVer {
        Entry() = default;
        Entry(const FileVer& ver, uint32_t indexPosition, uint32_t volume, uint32_t offset)
            : FileVer(ver), indexPosition(indexPosition), volume(volume), offset(offset) {}
        uint32_t indexPosition = 0; // unique among the live entries
        uint32_t volume = 0;
        uint32_t offset = 0;
    };
    using Map = std::map<QXString<char>, std::vector<Entry>>;

    // Appends the entry to its name's vector (adding the name when missing); nothing is compared.
    void AddUniqueEntry(const Entry& entry);
    // Erases the first entry of the name with the same index position; the name goes with its last entry.
    void RemoveEntry(const Entry& entry);
    // Every entry, keyed by index position.
    void GatherAllEntries(std::map<uint32_t, Entry*>& out);
    // The entries stored in `volume`, keyed by index position.
    void GatherEntriesByVolume(uint32_t volume, std::map<uint32_t, const Entry*>& out) const;

    // The current copy of `name`, or null.
    const Entry* current(const QXString<char>& name) const;
    const std::vector<Entry>* find(const QXString<char>& name) const;
    const Map& names() const noexcept { return m_names; }
    bool empty() const noexcept { return m_names.empty(); }
    void clear() { m_names.clear(); }

private:
    Map m_names;
};

class VolumeRegistry {
public:
    struct Entry {
        Entry(uint32_t number, const QXString<char>& path) : volume(number), path(path) {}
        // Opens the volume file for reading and writing, positioned at its end, when it is not open; with
        // `create` a missing file is made (an existing one keeps its bytes). Throws IException 0x1002
        // "Invalid file handle" when the file still is not open.
        void openVolumeIfNeeded(bool create);

        bool inUse = false; // garbage collection leaves the volume alone while set
        std::unique_ptr<IFileUnix> file{new IFileUnix};
        uint32_t volume;
        QXString<char> path;
        // The end of the last live record (offset + size + 8); 64 bits, so that a sum near 4 GiB is exact.
        uint64_t highWater = 0;
    };
    using Map = std::map<uint32_t, Entry>;

    // The file name of volume `volume`: "vol_" + at least five digits + ".bin".
    static QXString<char> volumeFileName(uint32_t volume);

    // The entry of `volume`, made when missing (`created`; `exists` then tells whether its file is on
    // disk). Both flags are false for an entry that was there.
    Entry* FindOrCreateEntry(const QXString<char>& dir, uint32_t volume, bool& created, bool& exists);
    // Where the next file of a batch goes: `currentVolume` (-1 at the start of a batch) while it is below
    // `threshold` (0: no limit), else the lowest volume below it, else the first unused number at offset 0.
    // A volume is also passed over when `recordBytes` more would carry its end beyond 32 bits.
    void CalcNewFileVolumeLocation(uint64_t threshold, int64_t& currentVolume, uint32_t& volume,
                                   uint32_t& offset, uint64_t recordBytes = 0) const;

    Entry* find(uint32_t volume);
    // Closes the file and forgets the entry.
    void erase(uint32_t volume);
    Map& volumes() noexcept { return m_volumes; }
    const Map& volumes() const noexcept { return m_volumes; }
    bool empty() const noexcept { return m_volumes.empty(); }
    uint64_t totalHighWater() const;
    void clear() { m_volumes.clear(); }

private:
    Map m_volumes;
};
