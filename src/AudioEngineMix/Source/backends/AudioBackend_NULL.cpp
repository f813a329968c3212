/*
 * Drives the engine from a timer instead of a sound device. Initialize keeps the handler, Start
 * creates the timer, and each tick has the handler fill a reused buffer; a tick without a handler
 * does nothing.
 */
#include "AudioEngineMix/Source/backends/AudioBackend_NULL.h"

#include <algorithm>

#include "Utils/Threads/FuncHandle.h"

namespace QXAudio {

const AudioBackendDescription AudioBackend_NULL::DeviceDescription{"Null driver", &createAudioDevice_null};

IAudioBackend* createAudioDevice_null() {
    return new AudioBackend_NULL;
}

AudioBackend_NULL::~AudioBackend_NULL() {
    // Members are destroyed in reverse order, so m_pullBuffer would go before m_timer; ending the
    // timer here keeps a pull from using a freed buffer.
    m_timer.reset(); // waits for a running pull
}

int AudioBackend_NULL::Initialize(CallbackHandler* handler, AudioFormat* output, AudioFormat*, float) {
    if (output)
        *output = m_format;
    m_callbackHandler.store(handler, std::memory_order_release);
    return 0;
}

int AudioBackend_NULL::Start(AudioIODirection) {
    // The old timer goes before the new one is built, so two timers never pull into the same
    // buffer.
    m_timer.reset();
    m_timer = std::make_unique<QXTimer<ITime>>(new FuncHandleM(this, &AudioBackend_NULL::getSamples), 1, 1);
    return 0;
}

void AudioBackend_NULL::getSamples() {
    CallbackHandler* handler = m_callbackHandler.load(std::memory_order_acquire);
    if (!handler)
        return;
    if (!m_pullBuffer)
        m_pullBuffer = std::make_unique<AudioBuffer<float>>(kFramesPerPull, 2);
    AudioBuffer<float>& buffer = *m_pullBuffer;
    buffer.SetNumChannels(2);
    std::fill_n(buffer.data, static_cast<size_t>(kFramesPerPull) * 2, 0.0f);
    buffer.numFrames = kFramesPerPull;
    unsigned frames = kFramesPerPull, flags = 0;
    handler->OnDeviceRenderCallback(buffer, frames, flags);
}

} // namespace QXAudio
