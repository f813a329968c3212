/*
 * Builds the built-in colour table, reads palettes from cache files and shares them by name
 * between threads. Get searches the name table under one lock and goes through Load, readCache and
 * readStorage when the held version does not satisfy the request; a new palette takes the built-in
 * colours first, so a failed read still leaves usable entries. The table holds bare pointers,
 * which works because Get takes a reference only to a live palette and the destructor removes its
 * entry under the same lock.
 */
#include "AppFramework/GRAPHICS/Image/IPalette.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "AppFramework/GRAPHICS/Image/IColorConverter.h"
#include "Interp/Api/ScriptHandles.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"

namespace {

// The ranges 0, 1 to 9, 10 to 224, 225 to 245 and 246 to 255 together fill all 256 slots; changing
// one loop's bound leaves zeroed slots or overwrites a neighbouring range.
constexpr std::array<std::array<uint8_t, 4>, 256> buildWebPaletteTable() {
    std::array<std::array<uint8_t, 4>, 256> t{};
    const uint8_t system[9][3] = {{0x80, 0, 0},       {0, 0x80, 0},       {0x80, 0x80, 0},
                                  {0, 0, 0x80},       {0x80, 0, 0x80},    {0, 0x80, 0x80},
                                  {0xC0, 0xC0, 0xC0}, {0xC0, 0xDC, 0xC0}, {0xA6, 0xCA, 0xF0}};
    for (int i = 0; i < 9; ++i)
        t[1 + i] = {system[i][0], system[i][1], system[i][2], 0xFF};
    const uint8_t levels[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    // Walks a cube of six levels per channel with blue changing fastest: k = 37 picks levels 1, 0
    // and 1, so slot 47 is CC, FF, CC. The one combination of 216 left out, k = 215, would be
    // black.
    for (int k = 0; k < 215; ++k)
        t[10 + k] = {levels[k / 36], levels[(k / 6) % 6], levels[k % 6], 0xFF};
    for (int i = 225; i <= 245; ++i)
        t[i] = {1, 0, 0, 0xFF};
    const uint8_t last[10][3] = {{0xFF, 0xFB, 0xF0}, {0xA0, 0xA0, 0xA4}, {0x80, 0x80, 0x80}, {0xFF, 0, 0},
                                 {0, 0xFF, 0},       {0xFF, 0xFF, 0},    {0, 0, 0xFF},       {0xFF, 0, 0xFF},
                                 {0, 0xFF, 0xFF},    {0xFF, 0xFF, 0xFF}};
    for (int i = 0; i < 10; ++i)
        t[246 + i] = {last[i][0], last[i][1], last[i][2], 0xFF};
    t[0] = {0, 0, 0, 0};
    return t;
}

// The table of names: not holding references; each palette removes its own entry when destroyed. Scenes
// load on workers, so every use holds the lock.
struct PaletteNameTable {
    QX::Mutex mutex;
    std::vector<std::pair<QXString<char>, IPalette*>> entries;
};

PaletteNameTable& paletteNameTable() {
    static PaletteNameTable* table = new PaletteNameTable; // outlives every palette, static ones included
    return *table;
}

} // namespace

// The initialiser is a constant expression, so the table is filled before any static object's
// constructor runs and may build a palette from it.
const std::array<std::array<uint8_t, 4>, 256> IPalette::arWebPalette = buildWebPaletteTable();

IPalette::IPalette() = default;

// The copy is not entered in the table of names, so Get does not hand it out even though it
// carries the same name.
IPalette::IPalette(const IPalette& other)
    : CountedBody(), m_name(other.m_name), m_count(other.m_count), m_loadState(other.m_loadState),
      m_version(other.m_version), m_storedValue(other.m_storedValue) {
    std::memcpy(m_entries, other.m_entries, sizeof m_entries);
}

IPalette::~IPalette() {
    ScriptHandles::forget(this); // a script still holding the palette's handle fails clearly
    PaletteNameTable& table = paletteNameTable();
    QX::MutexLock hold(table.mutex);
    // Matches the pointer, not the name: while this destructor waits for the lock, Get may already
    // have entered a new palette under the same name.
    for (auto it = table.entries.begin(); it != table.entries.end(); ++it)
        if (it->second == this) {
            table.entries.erase(it);
            break;
        }
}

void IPalette::setBuiltIn(bool swapRedBlue) {
    m_name = "Web";
    m_count = kMaxEntries;
    for (int i = 0; i < kMaxEntries; ++i) {
        uint8_t bytes[4] = {arWebPalette[i][0], arWebPalette[i][1], arWebPalette[i][2], arWebPalette[i][3]};
        // With the swap, slot 9 is stored as F0, CA, A6, FF instead of A6, CA, F0, FF; green and
        // alpha keep their places.
        if (swapRedBlue)
            std::swap(bytes[0], bytes[2]);
        std::memcpy(&m_entries[i], bytes, 4);
    }
    // This state differs from kLoaded, so a following Load does not take version 1 for a file
    // already read.
    m_loadState = kBuiltIn;
    m_version = 1;
}

CountedPointer<IPalette> IPalette::GetWebPalette() {
    // Built once, on first use, and never freed: the stored pointer keeps a reference for the life
    // of the process. All callers share this one object, which is not in the table of names.
    static CountedPointer<IPalette>* shared = [] {
        auto* palette = new IPalette;
        palette->setBuiltIn(false);
        return new CountedPointer<IPalette>(palette);
    }();
    return *shared;
}

CountedPointer<IPalette> IPalette::Get(const QXString<char>& name, unsigned& version) {
    PaletteNameTable& table = paletteNameTable();
    // Held through the file read as well, so two threads asking for one new name cannot both enter
    // it; requests for other names wait meanwhile.
    QX::MutexLock hold(table.mutex);
    for (auto& [entryName, palette] : table.entries) {
        // The table holds no reference: a palette whose last holder is releasing it right now is skipped (its
        // destructor waits for the lock to leave the table).
        if (entryName != name || !SmartBody::tryDupl(palette))
            continue;
        CountedPointer<IPalette> found(palette);
        // A newer palette satisfies an older request: with version 5 held, asking for 3 returns 5,
        // while asking for 6 goes on to Load.
        if (found->m_version != 0 && found->m_version >= version) {
            version = found->m_version;
            return found;
        }
        version = found->Load(name, version);
        return found;
    }
    CountedPointer<IPalette> made(new IPalette);
    made->setBuiltIn(true);
    // Replaces the 1 set by setBuiltIn with the result of the read. After a failure the palette is
    // still entered, with version 0 and the built-in colours, and a later request for a version
    // above 0 tries the file again.
    made->m_version = made->Load(name, version);
    version = made->m_version;
    table.entries.emplace_back(name, made.get());
    return made;
}

unsigned IPalette::Load(const QXString<char>& name, unsigned version) {
    if (m_loadState == kLoaded && m_version >= version)
        return m_version;
    // Set before the read, so it records an attempt, not a success; the version test above decides
    // whether another read is due.
    m_loadState = kLoaded;
    if (name.empty())
        return 0;
    m_name = name;
    return readCache(name.c_str(), version);
}

unsigned IPalette::readCache(const char* name, unsigned version) {
    try {
        ResStorage s(FileVer(name, version, 0), false);
        if (s.Size() == 0)
            return 0;
        return readStorage(s, name);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IPalette", "readCache",
               "Caught IException reading palette: " << name << " --> " << e);
    }
    return 0;
}

unsigned IPalette::readStorage(Storage& s, const char* name) {
    try {
        if (s.ReadSig() != kSignature)
            throw IException(IException::kFileSignature, "IPalette::readCache: filesig is wrong.");
        const uint32_t format = s.ReadSig();
        if (format >= kUnsupportedVersion)
            throw IException(IException::kFileSignature, "IPalette::readCache: version is wrong.");
        m_version = s.ReadSig();
        // The stored value depends on the format: 0x10001 holds eight raw bytes, 0x10002 a value
        // read by the stream operator, and lower formats none, which leaves the member as it was.
        if (format == kFirstVersionWithValue) {
            uint8_t raw[8];
            s.ReadRaw(raw, 8);
            std::memcpy(&m_storedValue, raw, 8);
        } else if (format > kFirstVersionWithValue) {
            long long value;
            s >> value;
            m_storedValue = uint64_t(value);
        }
        int count;
        s >> count;
        const uint64_t left = s.Remaining();
        // The negative test comes first, so the cast cannot turn -1 into a huge number. A count of
        // 200 needs 800 bytes and is refused when only 600 remain; a stream of unknown length gets
        // the range test alone.
        if (count < 0 || count > kMaxEntries ||
            (left != Storage::kUnknownRemaining && uint64_t(count) * 4 > left))
            throw IException(IException::kFileHeader, "IPalette::readCache: the entry count is damaged.");
        // Read into a local array first, so an exception in the middle leaves m_entries untouched.
        // Slots from count onwards keep their earlier colours.
        RGBA_t entries[kMaxEntries];
        s.ReadRaw(entries, unsigned(count) * 4);
        std::memcpy(m_entries, entries, size_t(count) * 4);
        m_count = count;
        // Slot 0 ends up all zero whatever the file holds, as in the built-in table.
        m_entries[0] = RGBA_t{0, 0, 0, 0};
        return m_version;
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IPalette", "readCache",
               "Caught IException reading palette: " << name << " --> " << e);
    } catch (...) {
        QX_LOG(AppLog::kError, "RT", "IPalette", "readCache",
               "Caught unknown exception reading palette: " << name);
    }
    return 0;
}

void IPalette::CopyColoursOf(const IPalette& other) {
    // Copies all 256 slots, including those past the other palette's count. SetEntries leaves
    // m_count alone, so it is set separately.
    SetEntries(0, kMaxEntries, other.m_entries);
    m_count = other.m_count;
}

void IPalette::SetEntries(int index, int count, const RGBA_t* entries) {
    if (entries == nullptr || index < 0 || index >= kMaxEntries || count <= 0)
        return;
    // Cuts the range at the last slot: index 250 with count 10 writes 6 entries, and the converter
    // is told of those 6 only.
    count = std::min(count, kMaxEntries - index);
    std::memcpy(m_entries + index, entries, size_t(count) * 4);
    if (m_converter)
        m_converter->UpdateEntries(*this, index, count);
}

// Destroys the converter held before. No entries are passed to the new one here, so it must
// already match the current colours.
void IPalette::SetConverter(std::unique_ptr<IColorConverter> converter) {
    m_converter = std::move(converter);
}
