/*
 * Wraps a rate converter so that a caller can ask for a fixed number of output frames.
 * GetNumInputFramesToOutput stores the request and works out the input for it; Process then
 * converts the block and refills it, leftovers first and new frames second. Two buffers trade
 * roles: the current one holds leftovers from m_readPos on, the other receives the next
 * conversion. Setup has to run before this, as it makes the buffers and stores the rates.
 */
#include "AudioEngineMix/Source/audio_processors/AP_Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioEngineMix/Source/core/AudioException.h"

namespace QXAudio {

AP_Resampler::AP_Resampler(std::unique_ptr<Resampler> resampler) : m_resampler(std::move(resampler)) {}

int AP_Resampler::Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& config) {
    int in = 0, out = 0;
    m_resampler->GetRate(in, out);
    // Only the input rate is switched, the converter's output rate is kept. Reading the rates back
    // shows whether it took the new one; a refusal throws before any member here changes.
    if (setup.sampleRate != in) {
        m_resampler->SetRate(setup.sampleRate, out);
        m_resampler->GetRate(in, out);
    }
    if (setup.sampleRate != in || in <= 0 || out <= 0)
        throw AudioException(
            "AP_Resampler - input sample rate is different than the audio stream's sample rate", 0);
    m_inRate = in;
    m_outRate = out;
    m_channels = std::max(setup.numChannels, 1);
    m_current = 0;
    m_other = 1;
    m_readPos = 0;
    config = AudioProcessorOutputConfig{setup.numChannels, out, 1, 1};
    // For 1024 frames from 44100 to 48000 Hz this is ceil(1114.56 + 32) = 1147 frames.
    const int capacity = static_cast<int>(std::min(
        std::ceil(std::max(setup.maxFrames, 0) * m_outRate / m_inRate + 32.0), static_cast<double>(1 << 26)));
    for (auto& buffer : m_buffers) {
        if (!buffer || buffer->capacityFrames < capacity || buffer->numChannels != m_channels)
            buffer = std::make_unique<AudioBuffer<float>>(capacity, m_channels);
        buffer->numFrames = 0;
    }
    return 0;
}

int AP_Resampler::GetWaitingFrames() const noexcept {
    const AudioBuffer<float>* current = m_buffers[m_current].get();
    return current ? std::max(current->numFrames - m_readPos, 0) : 0;
}

int AP_Resampler::GetNumInputFramesToOutput(int frames) {
    m_requested = frames;
    if (m_outRate <= 0)
        return frames;
    // With 512 frames wanted, 12 waiting and 44100 to 48000 Hz, 500 x 0.91875 = 459.375 is rounded
    // up to 460. More waiting than wanted gives a negative value, clamped to 0.
    const double needed = std::ceil((frames - GetWaitingFrames()) * m_inRate / m_outRate);
    return static_cast<int>(std::clamp(needed, 0.0, static_cast<double>(1 << 30)));
}

int AP_Resampler::Process(AudioProcessData& data) {
    AudioBuffer<float>* block = data.buffer;
    if (!block || !m_buffers[0] || !m_buffers[1])
        return 0;
    AudioBuffer<float>& current = *m_buffers[m_current];
    AudioBuffer<float>& other = *m_buffers[m_other];
    const int n = std::min(m_requested, block->capacityFrames);
    const size_t frameBytes = sizeof(float) * m_channels;

    // 1. Convert the block into the other buffer.
    other.numFrames = 0;
    // Must come before the copies below: the block is both input and output, and they would
    // overwrite samples not yet converted.
    m_resampler->Resample(*block, other);

    // 2. The frames still waiting go first.
    const int waiting = GetWaitingFrames();
    const int first = std::min(n, waiting);
    if (m_enabled && first > 0)
        memmove(block->data, current.data + static_cast<size_t>(m_readPos) * m_channels, first * frameBytes);
    // Advances even when disabled, so the waiting frames are used up at the same pace while the
    // block keeps its input.
    m_readPos += first;

    // 3. Then the new frames.
    const int rest = std::min(n - first, other.numFrames);
    if (m_enabled && rest > 0)
        memcpy(block->data + static_cast<size_t>(first) * m_channels, other.data, rest * frameBytes);

    // Frames are left only if the request was met from the waiting ones alone, so rest is 0 and
    // the new frames are appended whole, as far as they fit.
    if (m_readPos < current.numFrames) {
        // A short request left frames waiting: keep them, with the new frames behind them.
        const int left = current.numFrames - m_readPos;
        memmove(current.data, current.data + static_cast<size_t>(m_readPos) * m_channels, left * frameBytes);
        const int appended = std::min(other.numFrames, current.capacityFrames - left);
        memcpy(current.data + static_cast<size_t>(left) * m_channels, other.data, appended * frameBytes);
        current.numFrames = left + appended;
        other.numFrames = 0;
        m_readPos = 0;
    } else {
        // The waiting frames are used up, so the freshly filled buffer becomes the current one,
        // already read up to rest. With 512 wanted, 12 waiting and 501 converted, rest is 500 and
        // 1 frame waits.
        current.numFrames = 0;
        std::swap(m_current, m_other);
        m_readPos = rest;
    }

    if (m_enabled) {
        // Exactly the frames asked for; what the converter did not yet give is silence.
        const int delivered = first + rest;
        if (delivered < n)
            std::fill_n(block->data + static_cast<size_t>(delivered) * m_channels,
                        static_cast<size_t>(n - delivered) * m_channels, 0.0f);
        block->numFrames = n;
    }
    return 0;
}

} // namespace QXAudio
