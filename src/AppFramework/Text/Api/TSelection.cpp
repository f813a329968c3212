/*
 * Range arithmetic that accepts a begin lying after the end, and the notification names.
 */
#include "AppFramework/Text/Api/TSelection.h"

#include <algorithm>

int32_t TSelection::IncHigh(int32_t delta) noexcept {
    if (m_begin > m_end)
        return m_begin += delta;
    return m_end += delta;
}

bool TSelection::Intersect(const TSelection& other) const noexcept {
    const int32_t lo = std::min(m_begin, m_end), hi = std::max(m_begin, m_end);
    const int32_t olo = std::min(other.m_begin, other.m_end), ohi = std::max(other.m_begin, other.m_end);
    // The strict comparisons make empty ranges one-sided: 4..4 intersects 4..8, which covers it,
    // but 4..8 does not intersect 4..4.
    return (lo < olo && olo < hi) || (lo < ohi && ohi < hi) || (olo <= lo && ohi >= hi);
}

namespace EditNotifications {
const char* const kSLEditKeyEnter = "SLEditKeyEnter";
const char* const kSLEditKeyTab = "SLEditKeyTab";
const char* const kSLEditMaxSize = "SLEditMaxSize";
} // namespace EditNotifications
