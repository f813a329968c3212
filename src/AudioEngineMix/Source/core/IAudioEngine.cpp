/*
 * Supplies inert defaults for the non-pure engine operations: queries report neither running nor
 * paused, volume reads 1.0 whatever was set, and Shutdown succeeds at once.
 */
#include "AudioEngineMix/Source/core/IAudioEngine.h"

#include "AudioEngineMix/Source/core/IAudioChannel.h"

namespace QXAudio {

IAudioEngine::~IAudioEngine() = default;

bool IAudioEngine::Shutdown() {
    return true;
}
void IAudioEngine::Update() {}
void IAudioEngine::Start() {}
void IAudioEngine::Pause() {}
void IAudioEngine::Resume() {}
bool IAudioEngine::IsRunning() const {
    return false;
}
bool IAudioEngine::IsPaused() {
    return false;
}
float IAudioEngine::GetMasterVolume() {
    return 1.0f;
}
void IAudioEngine::SetMasterVolume(float) {}
std::vector<RefCountedPtr<IAudioChannel>> IAudioEngine::GetActiveAudioChannels() {
    return {};
}
// Calls the virtual getter, so overriding GetActiveAudioChannels alone changes both; earlier
// entries in `out` are replaced.
void IAudioEngine::CollectActiveAudioChannels(std::vector<RefCountedPtr<IAudioChannel>>& out) {
    out = GetActiveAudioChannels();
}

} // namespace QXAudio
