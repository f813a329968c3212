// IColorConverter: for a palette, the nearest entry of every 15-bit colour (five bits per channel, from bytes
// 0, 1 and 2 of the entries), computed once and cached in a file. The web palette's table lives in
// "cache/WebColorTab.dat"; any other palette's in "cache/ColorTab_<hash of its count and entries>.dat". A
// table file is used only when the count and entries it holds are the converter's own.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "Utils/Text/QXString.h"

class IPalette;

class IColorConverter {
public:
    static constexpr int32_t kMagic = 0x574542;
    static constexpr int kTableSize = 32768;

    // count := the palette's entry count, then UpdateEntries over all of them.
    explicit IColorConverter(IPalette& palette);

    // Copies entries index … index + count − 1 from the palette, then reads the table file for the resulting
    // entries, or computes the table and writes the file.
    void UpdateEntries(IPalette& palette, int index, int count);
    // True when the file was read whole and holds this converter's count and entries; the tables are then
    // the file's.
    bool ReadTables(const QXString<char>& name);
    // Writes the five fields through a temporary file renamed over `name`; false (logged) when nothing was
    // written.
    bool WriteTables(const QXString<char>& name);

    // The table file for this converter's count and entries.
    QXString<char> TableFileName() const;

    int32_t GetCount() const noexcept { return m_count; }
    const RGBA_t* GetEntries() const noexcept { return m_entries; }
    uint16_t GetValue15(int index) const noexcept { return m_values15[index & 255]; }
    uint8_t GetIndex(unsigned value15) const noexcept { return m_inverse[value15 & 0x7FFF]; }
    const uint8_t* GetInverseTable() const noexcept { return m_inverse; }

    // The 15-bit value of an entry: (byte 0 ÷ 8) × 1024 + (byte 1 ÷ 8) × 32 + byte 2 ÷ 8.
    static uint16_t To15(const RGBA_t& entry);

private:
    void computeTables();

    int32_t m_count = 0;
    RGBA_t m_entries[256] = {};
    uint16_t m_values15[256] = {};
    uint8_t m_inverse[kTableSize] = {};
};
