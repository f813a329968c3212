/*
 * Picks a backend description by name and creates a backend from it, with registration order
 * deciding the fallback, because a name that matches nothing takes the front entry.
 */
#include "AudioEngineMix/Source/core/AudioDriverRegistry.h"

#include "AudioEngineMix/Source/backends/AudioBackend_NULL.h"
#include "AudioEngineMix/Source/backends/AudioBackend_SDL.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"

namespace QXAudio {

AudioDriverRegistry::AudioDriverRegistry() {
    // The desktop's device first, so that a request for a backend of another platform falls back to it.
    RegisterAudioDriver(&AudioBackend_SDL::BackendDescription);
    // Being last, the null backend is not the fallback here and has to be asked for by name.
    RegisterAudioDriver(&AudioBackend_NULL::DeviceDescription);
}

AudioDriverRegistry::AudioDriverRegistry(EmptyTag) {}

AudioDriverRegistry::~AudioDriverRegistry() = default;

bool AudioDriverRegistry::RegisterAudioDriver(const AudioBackendDescription* description) {
    if (!description)
        return false;
    // Names are compared, not pointers, so the first description of a name stays in place.
    for (const AudioBackendDescription* known : m_descriptions)
        if (known->name == description->name)
            return false;
    m_descriptions.push_back(description);
    return true;
}

RefCountedPtr<IAudioBackend> AudioDriverRegistry::CreateAudioDriver(const QXString<char>& name) const {
    if (m_descriptions.empty()) {
        AudioErrorHandler::Report("No Audio Drivers have been registered!", -1);
        return nullptr;
    }
    const AudioBackendDescription* chosen = m_descriptions.front();
    for (const AudioBackendDescription* known : m_descriptions)
        if (known->name == name) {
            chosen = known;
            break;
        }
    // A description without a creation function gives null; the other descriptions are not tried.
    return RefCountedPtr<IAudioBackend>(chosen->create ? chosen->create() : nullptr);
}

} // namespace QXAudio
