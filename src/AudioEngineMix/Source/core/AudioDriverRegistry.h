// QXAudio::AudioDriverRegistry: the device backends the program offers, by name. The application builds one
// at start-up, asks it for a backend and hands that to the engine.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/IAudioBackend.h"
#include "Utils/Text/QXString.h"

namespace QXAudio {

class AudioDriverRegistry {
public:
    // Registers the built-in backends, in the order in which the fallback prefers them: "SDL2", then
    // "Null driver".
    AudioDriverRegistry();
    // A registry without the built-in backends (tests register their own).
    enum EmptyTag { kEmpty };
    explicit AudioDriverRegistry(EmptyTag);
    // Releases the list; the descriptions are not owned.
    ~AudioDriverRegistry();

    AudioDriverRegistry(const AudioDriverRegistry&) = delete;
    AudioDriverRegistry& operator=(const AudioDriverRegistry&) = delete;

    // Appends `description` (not owned; it outlives the registry); false, nothing changed, when a
    // description of an equal name is already registered or `description` is null.
    bool RegisterAudioDriver(const AudioBackendDescription* description);

    // A new backend from the first description whose name equals `name` byte for byte, else from the first
    // registered one. With nothing registered, reports "No Audio Drivers have been registered!" (code -1) and
    // gives null; so does a creation function that makes nothing.
    RefCountedPtr<IAudioBackend> CreateAudioDriver(const QXString<char>& name) const;

private:
    std::vector<const AudioBackendDescription*> m_descriptions;
};

} // namespace QXAudio
