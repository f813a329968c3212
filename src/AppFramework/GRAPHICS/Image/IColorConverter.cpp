/*
 * Maps 15-bit colours to palette indexes through a table found by exhaustive search, which is
 * skipped when a matching file exists. Construction and later palette changes take the same path:
 * copy the entries, derive the file name from them, try that file, else compute and write. Count
 * and entries choose the name and are compared again on reading, so a hash shared by two palettes
 * does no harm. A failed write leaves the tables in memory usable.
 */
#include "AppFramework/GRAPHICS/Image/IColorConverter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IDir.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/MurmurHash3.h"
#include "Utils/Values/IException.h"

namespace {
constexpr const char* kColorTableDir = "cache";
constexpr const char* kWebColorTable = "cache/WebColorTab.dat";
} // namespace

// Entries from m_count up stay zero here, so they add the same bytes to the name's hash each time.
IColorConverter::IColorConverter(IPalette& palette) : m_count(std::clamp(palette.GetCount(), 0, 256)) {
    UpdateEntries(palette, 0, m_count);
}

uint16_t IColorConverter::To15(const RGBA_t& entry) {
    const auto* b = reinterpret_cast<const uint8_t*>(&entry);
    // Bytes 255, 128, 7 give 31 × 1024 + 16 × 32 + 0 = 32256.
    return uint16_t((b[0] / 8) * 1024 + (b[1] / 8) * 32 + b[2] / 8);
}

void IColorConverter::UpdateEntries(IPalette& palette, int index, int count) {
    const int first = std::clamp(index, 0, 256);
    // Cuts the range to the 256 entries: index 250 with count 10 copies entries 250 to 255.
    // m_count does not change.
    const int last = std::clamp(index + std::max(count, 0), first, 256);
    std::memcpy(m_entries + first, palette.GetEntries() + first, size_t(last - first) * 4);
    // The name depends on the entries, so it can be formed only after the copy.
    const QXString<char> name = TableFileName();
    if (ReadTables(name))
        return;
    computeTables();
    IDir::makeDir(kColorTableDir);
    WriteTables(name);
}

void IColorConverter::computeTables() {
    // Covers all 256 entries, also those past m_count, because ReadTables checks every value
    // against To15.
    for (int j = 0; j < 256; ++j)
        m_values15[j] = To15(m_entries[j]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_entries);
    for (int v = 0; v < kTableSize; ++v) {
        // Channels return to the scale of the entry bytes by × 8, so 31 becomes 248.
        const int c0 = ((v >> 10) & 31) * 8, c1 = ((v >> 5) & 31) * 8, c2 = (v & 31) * 8;
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (int j = 0; j < m_count; ++j) {
            const int d0 = c0 - bytes[4 * j], d1 = c1 - bytes[4 * j + 1], d2 = c2 - bytes[4 * j + 2];
            const int distance = d0 * d0 + d1 * d1 + d2 * d2;
            // The strict comparison lets the lowest index win among equally near entries. With no
            // entries at all, every colour maps to 0.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = j;
            }
        }
        m_inverse[v] = uint8_t(best);
    }
}

QXString<char> IColorConverter::TableFileName() const {
    const CountedPointer<IPalette> web = IPalette::GetWebPalette();
    if (m_count == web->GetCount() && std::memcmp(m_entries, web->GetEntries(), sizeof m_entries) == 0)
        return kWebColorTable;
    uint8_t key[4 + sizeof m_entries];
    const uint32_t count = uint32_t(m_count);
    // A fixed byte order for the count keeps the hash, and so the file name, independent of the
    // machine.
    for (int i = 0; i < 4; ++i)
        key[i] = uint8_t(count >> (8 * i));
    std::memcpy(key + 4, m_entries, sizeof m_entries);
    uint32_t hash = 0;
    MurmurHash3_x86_32(key, int(sizeof key), 0, &hash);
    char name[64];
    std::snprintf(name, sizeof name, "%s/ColorTab_%08X.dat", kColorTableDir, hash);
    return name;
}

// Everything is read into locals and the members are overwritten after the last read, so a false
// result leaves the converter's tables as they were.
bool IColorConverter::ReadTables(const QXString<char>& name) {
    try {
        FileStorage s(name, false);
        int magic, count;
        s >> magic >> count;
        RGBA_t entries[256];
        uint8_t values[512];
        s.ReadRaw(entries, sizeof entries);
        s.ReadRaw(values, sizeof values);
        if (count != m_count || std::memcmp(entries, m_entries, sizeof entries) != 0)
            return false;
        uint16_t values15[256];
        for (int j = 0; j < 256; ++j) {
            values15[j] = uint16_t(values[2 * j] | (values[2 * j + 1] << 8));
            if (values15[j] != To15(entries[j]))
                return false;
        }
        uint8_t inverse[kTableSize];
        s.ReadRaw(inverse, sizeof inverse);
        std::memcpy(m_values15, values15, sizeof m_values15);
        std::memcpy(m_inverse, inverse, sizeof m_inverse);
        return true;
    } catch (const IException&) {
        return false; // missing, short or unreadable: the table is computed instead
    }
}

bool IColorConverter::WriteTables(const QXString<char>& name) {
    try {
        // The record is assembled in memory first, so the file is replaced in one step. Exceptions
        // end here as a logged false and do not reach UpdateEntries.
        MemStorage s(true);
        s << kMagic << m_count;
        s.WriteRaw(m_entries, sizeof m_entries);
        uint8_t values[512];
        for (int j = 0; j < 256; ++j) {
            values[2 * j] = uint8_t(m_values15[j]);
            values[2 * j + 1] = uint8_t(m_values15[j] >> 8);
        }
        s.WriteRaw(values, sizeof values);
        s.WriteRaw(m_inverse, sizeof m_inverse);
        if (AtomicFileWriter::replace(name, s.m_buffer.data(), s.m_buffer.size()))
            return true;
        QX_LOG(AppLog::kError, "RT", "IColorConverter", "WriteTables", "Cannot write file: " << name);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IColorConverter", "WriteTables",
               "Caught " << e << " while writing file: " << name);
    } catch (...) {
        QX_LOG(AppLog::kError, "RT", "IColorConverter", "WriteTables",
               "Caught unknown exception while writing file: " << name);
    }
    return false;
}
