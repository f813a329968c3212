/*
 * Keeps the listeners of a processor as pairs of pointer and name, each pair at most once.
 */
#include "AudioEngineMix/Source/core/IAudioProcessor.h"

#include <algorithm>

namespace QXAudio {

bool AudioProcessor::RegisterForNotifications(void* listener, const std::string& name) {
    // The same listener may register under several names; only an exact repeat is refused.
    for (const regNotificationObj& entry : m_listeners)
        if (entry.listener == listener && entry.name == name)
            return false;
    m_listeners.push_back({listener, name});
    return true;
}

bool AudioProcessor::UnregisterForNotifications(void* listener, const std::string& name) {
    auto at = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const regNotificationObj& entry) {
        return entry.listener == listener && entry.name == name;
    });
    if (at == m_listeners.end())
        return false;
    m_listeners.erase(at);
    return true;
}

const std::vector<regNotificationObj>* AudioProcessor::GetRegisteredListeners() const {
    // The result points at the live list, so later registrations show through it.
    return m_listeners.empty() ? nullptr : &m_listeners;
}

} // namespace QXAudio
