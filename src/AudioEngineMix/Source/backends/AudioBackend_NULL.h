// QXAudio::AudioBackend_NULL: a backend without a device. Once started it pulls one second of output from the
// engine every second (on the timer thread) and throws it away, so the engine runs without sound hardware.
#pragma once

#include <atomic>
#include <memory>

#include "AudioEngineMix/Source/core/IAudioBackend.h"
#include "Utils/Threads/QXTimer.h"

namespace QXAudio {

class AudioBackend_NULL : public IAudioBackend {
public:
    static const AudioBackendDescription DeviceDescription; // "Null driver"
    static constexpr int kFramesPerPull = 48000;

    AudioBackend_NULL() = default;
    ~AudioBackend_NULL() override;

    bool HasOutputDevice() override { return true; }
    bool HasInputDevice() override { return false; }
    bool RequiresInputPermissions() override { return false; }
    int HasInputDevicePermission() override { return 2; }
    QXString<char> GetName() const override { return "Backend_Null"; }
    // Copies its format (48000 Hz, float stereo) into `output` when given; keeps the handler. 0.
    int Initialize(CallbackHandler* handler, AudioFormat* output, AudioFormat* input, float latency) override;
    void Shutdown() override {}
    // Starts the one-second timer (replacing an earlier one), whatever the direction. 0.
    int Start(AudioIODirection direction) override;
    int Pause(AudioIODirection) override { return 0; }
    int Resume(AudioIODirection) override { return 0; }
    // The timer keeps running. 0.
    int Stop(AudioIODirection) override { return 0; }
    double GetDeviceLatency(AudioIODirection) override { return 0.0; }
    float GetMasterVolume() override { return 1.0f; }
    void SetMasterVolume(float) override {}
    int GetMaxBytesPerBufferRequest(AudioIODirection) override { return 384000; }
    bool IsAudioFormatSupported(const AudioFormat&, AudioIODirection) override { return false; }

private:
    void getSamples();

    AudioFormat m_format{48000, 4, 2, true, true};
    std::atomic<CallbackHandler*> m_callbackHandler{nullptr};
    std::unique_ptr<QXTimer<ITime>> m_timer;
    std::unique_ptr<AudioBuffer<float>> m_pullBuffer; // timer thread only
};

IAudioBackend* createAudioDevice_null();

} // namespace QXAudio
