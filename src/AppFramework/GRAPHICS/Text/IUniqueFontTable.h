// IUniqueFontTable and IUniqueStyleTable: a scene file's tables of the font descriptions and font styles its
// nodes use. Every distinct descriptor gets a small id, 0, 1, 2, ... in registration order with no gaps;
// nodes store ids. Lookup by value is a scan in id order, lookup by id a map search; an id the table does not
// hold gives the default descriptor.
#pragma once

#include <cstdint>
#include <map>

#include "AppFramework/GRAPHICS/Text/IFontDesc.h"

template <class T> class IUniqueDescriptorTable {
public:
    static constexpr uint32_t kNoID = 0xFFFFFFFFu;

    // Number of entries.
    uint32_t size() const noexcept { return static_cast<uint32_t>(m_entries.size()); }
    // Empties the table; the next entry gets id 0.
    void clear() { m_entries.clear(); }
    // Enters `value` under the next id even when an equal entry exists (a file's records keep their
    // positions as ids); returns that id.
    uint32_t Append(const T& value) {
        const uint32_t id = size();
        m_entries.emplace(id, value);
        return id;
    }

protected:
    template <class Match> uint32_t find(const T& value, Match match) const {
        for (const auto& [id, entry] : m_entries)
            if (match(entry, value))
                return id;
        return kNoID;
    }
    template <class Match> uint32_t add(const T& value, Match match) {
        const uint32_t existing = find(value, match);
        if (existing != kNoID)
            return existing;
        Append(value);
        return find(value, match);
    }
    const T& get(uint32_t id) const {
        const auto it = m_entries.find(id);
        return it != m_entries.end() ? it->second : m_default;
    }

private:
    std::map<uint32_t, T> m_entries;
    T m_default{};
};

class IUniqueFontTable : public IUniqueDescriptorTable<IFontDesc> {
public:
    // The id of the first entry equal to `desc` (a NaN angle matches a NaN angle), or kNoID.
    uint32_t GetID(const IFontDesc& desc) const { return find(desc, &sameFontForTable); }
    // The id of an equal entry, or of a new one made for `desc`.
    uint32_t RegisterFont(const IFontDesc& desc) { return add(desc, &sameFontForTable); }
    // The entry with that id, or the default description ("Arial" 10).
    const IFontDesc& GetFont(uint32_t id) const { return get(id); }

    // operator== but for the angle, where NaN matches NaN, so that such a description keeps one id and its
    // face through a save.
    static bool sameFontForTable(const IFontDesc& a, const IFontDesc& b);
};

class IUniqueStyleTable : public IUniqueDescriptorTable<IFontStyle> {
public:
    uint32_t GetID(const IFontStyle& style) const { return find(style, &sameStyleForTable); }
    uint32_t RegisterStyle(const IFontStyle& style) { return add(style, &sameStyleForTable); }
    const IFontStyle& GetStyle(uint32_t id) const { return get(id); }

    static bool sameStyleForTable(const IFontStyle& a, const IFontStyle& b) { return a == b; }
};
