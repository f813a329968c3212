#include "AppFramework/GRAPHICS/Render/IMaskState.h"

#include "AppFramework/GRAPHICS/Image/ACanvas.h"

IMaskState::IMaskState(const IMaskState& other)
    : m_enabled(other.m_enabled), m_x(other.m_x), m_y(other.m_y), m_inverted(other.m_inverted),
      m_secondFlag(other.m_secondFlag) {
    replaceMask(other.m_mask);
}

IMaskState& IMaskState::operator=(const IMaskState& other) {
    if (this != &other) {
        replaceMask(other.m_mask);
        m_enabled = other.m_enabled;
        m_x = other.m_x;
        m_y = other.m_y;
        m_inverted = other.m_inverted;
        m_secondFlag = other.m_secondFlag;
    }
    return *this;
}

IMaskState::~IMaskState() {
    ReleaseMask();
}

void IMaskState::Set(int x, int y, ACanvas* mask, bool inverted, bool secondFlag) {
    replaceMask(mask);
    m_x = x;
    m_y = y;
    m_inverted = inverted;
    m_secondFlag = secondFlag;
    m_enabled = mask != nullptr;
}

void IMaskState::ReleaseMask() {
    replaceMask(nullptr);
}

void IMaskState::replaceMask(ACanvas* mask) {
    if (mask == m_mask)
        return;
    // Take the new reference (only from a live canvas) before dropping the old one: the old canvas may be
    // the last holder of the new.
    ACanvas* old = m_mask;
    m_mask = nullptr;
    if (mask != nullptr && SmartBody::tryDupl(mask))
        m_mask = mask;
    if (old != nullptr)
        old->DecRef();
}
