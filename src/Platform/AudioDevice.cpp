/*
 * Runs one SDL output device and passes its buffer requests to a render function. Open leaves the
 * device paused, Start lets the callbacks run, and Close ends them. The audio thread reads
 * m_render and m_context without a lock, so Open sets both before the device exists.
 */
#include "Platform/AudioDevice.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

namespace Platform {

AudioOutputDevice::~AudioOutputDevice() {
    Close();
}

int AudioOutputDevice::FramesForSeconds(double seconds) {
    const double frames = std::isfinite(seconds) && seconds > 0 ? seconds * kSampleRate : 64.0;
    int best = 64;
    // 0.02 s is 960 frames: 512 is 448 away and 1024 only 64, so 1024 wins. On a tie the smaller
    // stays, as 96 frames give 64.
    for (int p = 64; p <= 32768; p *= 2)
        if (std::fabs(p - frames) < std::fabs(best - frames))
            best = p;
    return best;
}

bool AudioOutputDevice::Open(int frames, RenderFunction render, void* context, std::string& error) {
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    m_render = render;
    m_context = context;
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kChannels;
    // The field has 16 bits; 32768 still fits.
    wanted.samples = static_cast<Uint16>(frames > 0 && frames <= 32768 ? frames : 1024);
    wanted.callback = &AudioOutputDevice::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    SDL_zero(obtained);
    // No changes allowed: SDL converts our format to the hardware's.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_device = device;
    m_frames = obtained.samples;
    return true;
}

void AudioOutputDevice::Start() {
    if (m_device)
        SDL_PauseAudioDevice(m_device, 0);
}

void AudioOutputDevice::Pause() {
    if (m_device)
        SDL_PauseAudioDevice(m_device, 1);
}

void AudioOutputDevice::Close() {
    if (!m_device)
        return;
    // The device goes before the subsystem reference that Open took. Zeroing m_device makes a
    // second Close do nothing.
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_device = 0;
    m_frames = 0;
}

void AudioOutputDevice::callback(void* self, unsigned char* stream, int bytes) {
    auto* device = static_cast<AudioOutputDevice*>(self);
    // A frame is 8 bytes, so 4096 bytes are 512 frames.
    const int frames = bytes / static_cast<int>(sizeof(float) * kChannels);
    if (device->m_render)
        device->m_render(device->m_context, reinterpret_cast<float*>(stream), frames);
    else
        memset(stream, 0, static_cast<size_t>(bytes));
}

} // namespace Platform
