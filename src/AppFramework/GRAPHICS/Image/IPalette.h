// IPalette: 256 four-byte colour entries shared by palette images, read from palette cache files by name and
// version and kept in a process-wide table of names. The built-in "Web" palette is what every image starts
// with. A palette may carry an IColorConverter (nearest-entry table for 15-bit colours), kept up to date when
// entries change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class IColorConverter;

class IPalette : public CountedBody {
public:
    static constexpr int kMaxEntries = 256;
    static constexpr uint32_t kSignature = 0x0051414C;
    static constexpr uint32_t kFirstVersionWithValue = 0x10001;
    static constexpr uint32_t kUnsupportedVersion = 0x10003;
    enum LoadState : int32_t { kNew = 0, kBuiltIn = 4, kLoaded = 6 };

    // No name, no entries, load state 0.
    IPalette();
    // Same name, count, entries, load state, version and stored value; no converter.
    IPalette(const IPalette& other);
    IPalette& operator=(const IPalette&) = delete;
    // Leaves the table of names.
    ~IPalette() override;

    // The shared built-in palette: the built-in table's bytes in their stored order (red, green, blue,
    // alpha), load state 4, version 1.
    static CountedPointer<IPalette> GetWebPalette();
    // The palette of that name from the table of names, loaded (again) when its version is 0 or below the one
    // asked for; `version` becomes the palette's version. A name not yet known gets a new palette with the
    // built-in table in blue, green, red, alpha order, loaded and entered under the name.
    static CountedPointer<IPalette> Get(const QXString<char>& name, unsigned& version);

    // Reads the palette file once per version asked for; 0 for an empty name or a failed read.
    unsigned Load(const QXString<char>& name, unsigned version);
    // Reads the palette cache file `name`; its asset version, or 0 (logged) when nothing could be read. A
    // damaged file (wrong signature or format version, a count outside 0 to 256 or beyond the data) changes
    // no entry.
    unsigned readCache(const char* name, unsigned version);
    // The same from a stream at the file's start (`name` for the log).
    unsigned readStorage(Storage& s, const char* name);

    // Copies entries to positions index onwards (cut to the 256 entries) and updates the converter.
    void SetEntries(int index, int count, const RGBA_t* entries);
    // Takes the colours of `other` (its count and entries), not its name, version or load state.
    void CopyColoursOf(const IPalette& other);

    const QXString<char>& GetName() const noexcept { return m_name; }
    int32_t GetCount() const noexcept { return m_count; }
    const RGBA_t* GetEntries() const noexcept { return m_entries; }
    int32_t GetLoadState() const noexcept { return m_loadState; }
    uint32_t GetVersion() const noexcept { return m_version; }
    uint64_t GetStoredValue() const noexcept { return m_storedValue; }
    IColorConverter* GetConverter() const noexcept { return m_converter.get(); }
    // Attaches a converter built for this palette (the palette owns it); null removes it.
    void SetConverter(std::unique_ptr<IColorConverter> converter);

    // The built-in table: 256 entries, bytes red, green, blue, alpha.
    static const std::array<std::array<uint8_t, 4>, 256> arWebPalette;

protected:
    void setBuiltIn(bool swapRedBlue);

    QXString<char> m_name;
    int32_t m_count = 0;
    RGBA_t m_entries[kMaxEntries] = {};
    std::unique_ptr<IColorConverter> m_converter;
    int32_t m_loadState = kNew;
    uint32_t m_version = 0;
    uint64_t m_storedValue = 0;
};
