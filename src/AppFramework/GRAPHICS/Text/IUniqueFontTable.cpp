/*
 * Decides when two font descriptions count as the same table entry.
 */
#include "AppFramework/GRAPHICS/Text/IUniqueFontTable.h"

#include <cmath>

bool IUniqueFontTable::sameFontForTable(const IFontDesc& a, const IFontDesc& b) {
    if (a == b)
        return true;
    // A NaN angle fails == even against itself, so only two NaN angles lead to comparing the
    // remaining fields.
    if (!std::isnan(a.m_angle) || !std::isnan(b.m_angle))
        return false;
    return a.m_effects == b.m_effects && a.m_language == b.m_language && a.m_pointSize == b.m_pointSize &&
           a.m_faceName == b.m_faceName && a.m_leading == b.m_leading;
}
