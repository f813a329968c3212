// QXAudio::AudioBackend_SDL: plays through the desktop's default sound output (SDL2 audio, through
// Platform::AudioOutputDevice): 48000 Hz, float stereo, buffers of the power of two of frames nearest the
// latency asked for. The master volume is a gain applied in the render callback. There is no capture unit:
// input requests give -5.
#pragma once

#include <atomic>

#include "AudioEngineMix/Source/core/IAudioBackend.h"
#include "Platform/AudioDevice.h"

namespace QXAudio {

class AudioBackend_SDL : public IAudioBackend {
public:
    static const AudioBackendDescription BackendDescription; // "SDL2"
    static constexpr int kNoInputUnit = -5;

    AudioBackend_SDL() = default;
    ~AudioBackend_SDL() override { Shutdown(); }

    bool HasOutputDevice() override { return true; }
    bool HasInputDevice() override { return false; }
    bool RequiresInputPermissions() override { return false; }
    int HasInputDevicePermission() override { return 2; }
    QXString<char> GetName() const override { return "SDL2"; }
    // Opens the device (paused) for buffers of about `latency` seconds and writes its format into `output`
    // when given. Throws AudioException ("Failed to open output audio device!", -1) when it cannot.
    int Initialize(CallbackHandler* handler, AudioFormat* output, AudioFormat* input, float latency) override;
    QXString<char> FailureReason() const override { return m_failure; }
    void Shutdown() override;
    int Start(AudioIODirection direction) override;
    int Pause(AudioIODirection direction) override;
    int Resume(AudioIODirection direction) override;
    int Stop(AudioIODirection direction) override;
    double GetDeviceLatency(AudioIODirection direction) override;
    float GetMasterVolume() override { return m_masterVolume.load(std::memory_order_relaxed); }
    void SetMasterVolume(float volume) override { m_masterVolume.store(volume, std::memory_order_relaxed); }
    // Output: the device's frames per buffer x 8 (a float stereo frame); input: 0.
    int GetMaxBytesPerBufferRequest(AudioIODirection direction) override;
    bool IsAudioFormatSupported(const AudioFormat&, AudioIODirection) override { return true; }

private:
    QXString<char> m_failure;
    static void render(void* self, float* samples, int frames);

    Platform::AudioOutputDevice m_device;
    CallbackHandler* m_callbackHandler = nullptr;
    std::atomic<float> m_masterVolume{1.0f};
};

IAudioBackend* createAudioBackendForSDL();

} // namespace QXAudio
