// IUniqueValueTable: the per-file tables of font descriptions and font styles. Values get dense ids 0, 1, 2,
// ... in registration order; registering a value equal to one present returns the existing id; an id not in
// the table gives the default value.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/GRAPHICS/Text/IFontDesc.h"

template <class T> class IUniqueValueTable {
public:
    uint32_t Register(const T& value) {
        for (size_t i = 0; i < m_values.size(); ++i)
            if (m_values[i] == value)
                return static_cast<uint32_t>(i);
        m_values.push_back(value);
        return static_cast<uint32_t>(m_values.size() - 1);
    }
    const T& Get(uint32_t id) const { return id < m_values.size() ? m_values[id] : m_default; }
    uint32_t size() const noexcept { return static_cast<uint32_t>(m_values.size()); }
    void clear() { m_values.clear(); }

private:
    std::vector<T> m_values;
    T m_default{};
};

using IUniqueFontTable = IUniqueValueTable<IFontDesc>;
using IUniqueStyleTable = IUniqueValueTable<IFontStyle>;
