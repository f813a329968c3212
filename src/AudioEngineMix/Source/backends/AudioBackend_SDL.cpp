/*
 * Connects the engine's render handler to an output device that calls back for samples. Initialize
 * opens the device and must come before Start; from then on the device calls render, which asks
 * the handler for a block, silences what was not produced and applies the master volume. Shutdown
 * closes the device.
 */
#include "AudioEngineMix/Source/backends/AudioBackend_SDL.h"

#include <algorithm>
#include <string>

#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/core/AudioLog.h"

namespace QXAudio {

const AudioBackendDescription AudioBackend_SDL::BackendDescription{"SDL2", &createAudioBackendForSDL};

IAudioBackend* createAudioBackendForSDL() {
    return new AudioBackend_SDL;
}

int AudioBackend_SDL::Initialize(CallbackHandler* handler, AudioFormat* output, AudioFormat*, float latency) {
    // Closing first means the handler is not swapped under a device that is still open from an
    // earlier Initialize.
    m_device.Close();
    m_callbackHandler = handler;
    std::string error;
    // Clearing the text keeps the reason of an earlier failure from being reported after a
    // successful open.
    m_failure = QXString<char>();
    if (!m_device.Open(Platform::AudioOutputDevice::FramesForSeconds(latency), &AudioBackend_SDL::render,
                       this, error)) {
        LOG_REL(0, "AudioBackend( SDL2 ): %s", error.c_str());
        // An empty reason is replaced, so after a failed open FailureReason has a text to show.
        m_failure = error.empty() ? QXString<char>("no reason given") : QXString<char>(error.c_str());
        throw AudioException("Failed to open output audio device!", -1);
    }
    if (output)
        *output = AudioFormat{Platform::AudioOutputDevice::kSampleRate, 4,
                              Platform::AudioOutputDevice::kChannels, true, true};
    return 0;
}

void AudioBackend_SDL::Shutdown() {
    m_device.Close();
}

int AudioBackend_SDL::Start(AudioIODirection direction) {
    if (direction == kAudioIOInput)
        return kNoInputUnit;
    if (direction != kAudioIOOutput)
        return 0;
    m_device.Start();
    LOG_REL(0, "AudioBackend( SDL2 ):: Started output audio device.");
    return 0;
}

int AudioBackend_SDL::Pause(AudioIODirection direction) {
    if (direction == kAudioIOInput)
        return kNoInputUnit;
    if (direction == kAudioIOOutput)
        m_device.Pause();
    return 0;
}

int AudioBackend_SDL::Resume(AudioIODirection direction) {
    if (direction == kAudioIOInput)
        return kNoInputUnit;
    if (direction == kAudioIOOutput)
        m_device.Start();
    return 0;
}

int AudioBackend_SDL::Stop(AudioIODirection direction) {
    if (direction == kAudioIOInput)
        return kNoInputUnit;
    if (direction == kAudioIOOutput) {
        // Stopping only pauses the device, which stays open, so Start or Resume can set it going
        // again without another Initialize.
        m_device.Pause();
        LOG_REL(0, "AudioBackend( SDL2 ) - Output audio device has stopped.");
    }
    return 0;
}

double AudioBackend_SDL::GetDeviceLatency(AudioIODirection direction) {
    // One buffer's duration: 1024 frames at 48000 Hz are about 0.0213 seconds.
    return direction == kAudioIOOutput ? m_device.FramesPerBuffer() / 48000.0 : 0.0;
}

int AudioBackend_SDL::GetMaxBytesPerBufferRequest(AudioIODirection direction) {
    return direction == kAudioIOOutput ? m_device.FramesPerBuffer() * 8 : 0;
}

// A static function can serve as the device's plain callback; `self` is the `this` pointer that
// Initialize handed to Open.
void AudioBackend_SDL::render(void* self, float* samples, int frameCount) {
    auto* backend = static_cast<AudioBackend_SDL*>(self);
    const size_t count = static_cast<size_t>(frameCount) * 2;
    AudioBuffer<float> buffer(samples, frameCount, 2);
    unsigned frames = static_cast<unsigned>(frameCount), flags = 0;
    if (backend->m_callbackHandler)
        backend->m_callbackHandler->OnDeviceRenderCallback(buffer, frames, flags);
    else
        flags = 1;
    // Bit 0 of the flags marks the whole block as silent, whatever frame count the handler left. A
    // missing handler takes the same path.
    if (flags & 1u) {
        std::fill_n(samples, count, 0.0f);
        return;
    }
    // Frames the handler did not produce are silence.
    const size_t produced = std::min<size_t>(frames, static_cast<size_t>(frameCount)) * 2;
    // With 512 frames asked for and 300 produced, samples 0 to 599 are kept and 600 to 1023 are
    // cleared. The minimum above keeps a larger count from the handler inside the device's buffer.
    std::fill(samples + produced, samples + count, 0.0f);
    // The volume is read once, so a change made during the block takes effect with the next one.
    const float gain = backend->m_masterVolume.load(std::memory_order_relaxed);
    if (gain != 1.0f)
        for (size_t i = 0; i < produced; ++i)
            samples[i] *= gain;
}

} // namespace QXAudio
