/*
 * Builds events, stamping each with the time it is made. Key state is not stored: IsKeyPressed
 * asks the runtime host at the moment of the call.
 */
#include "AppFramework/Framework/Events/IEvent.h"

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Utils/System/OS.h"

namespace {
uint32_t eventTimeStampNow() {
    // Keeps the low 32 bits, so the millisecond count wraps after about 49.7 days.
    return static_cast<uint32_t>(OS_GetCurrentTime());
}
} // namespace

IEvent::IEvent() : m_timeStamp(eventTimeStampNow()) {}

IEvent::IEvent(tEventType type, EventSubType subtype, tKey key, unsigned short modifiers, bool repeat, int x,
               int y)
    : m_timeStamp(eventTimeStampNow()), m_type(type), m_subtype(subtype), m_modifiers(modifiers), m_x(x),
      m_y(y), m_key(key), m_repeat(repeat) {}

IEvent::IEvent(EventSubType subtype, int x, int y, unsigned long modifiers)
    : m_timeStamp(eventTimeStampNow()), m_type(kPointerMoved), m_subtype(subtype), m_modifiers(modifiers),
      m_x(x), m_y(y) {}

IEvent::~IEvent() = default;

bool IEvent::IsKeyPressed(tKey key) const {
    return NodeRuntimeHost::installed().IsKeyPressed(key);
}
