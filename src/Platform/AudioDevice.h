// Platform::AudioOutputDevice: the default sound output, over SDL2's callback audio device. Always 48000 Hz,
// two channels of 32-bit floats in the machine's byte order; SDL converts to whatever the hardware takes. The
// render function is called on SDL's audio thread for every buffer.
#pragma once

#include <string>

namespace Platform {

class AudioOutputDevice {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // Fills `frames` interleaved stereo frames at `samples`.
    using RenderFunction = void (*)(void* context, float* samples, int frames);

    AudioOutputDevice() = default;
    ~AudioOutputDevice();

    AudioOutputDevice(const AudioOutputDevice&) = delete;
    AudioOutputDevice& operator=(const AudioOutputDevice&) = delete;

    // The power of two nearest `seconds` of frames at 48000 Hz (at least 64, at most 32768).
    static int FramesForSeconds(double seconds);

    // Opens the device paused, asking for buffers of `frames` frames. False, with SDL's text in `error`, when
    // the audio subsystem or the device cannot be opened.
    bool Open(int frames, RenderFunction render, void* context, std::string& error);
    // The frames of one buffer the device settled on (0 while closed).
    int FramesPerBuffer() const noexcept { return m_frames; }
    bool IsOpen() const noexcept { return m_device != 0; }
    void Start();
    void Pause();
    // Stops the callbacks (waiting for a running one) and closes the device.
    void Close();

private:
    static void callback(void* self, unsigned char* stream, int bytes);

    unsigned m_device = 0;
    int m_frames = 0;
    RenderFunction m_render = nullptr;
    void* m_context = nullptr;
};

} // namespace Platform
