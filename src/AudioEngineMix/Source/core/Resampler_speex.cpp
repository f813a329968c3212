/*
 * Wraps one speexdsp state, created in the constructor and destroyed with the object. If creation
 * fails, m_state stays null and the methods check for that, so such a converter reports zero rates
 * and latency and leaves output buffers untouched.
 */
#include "AudioEngineMix/Source/core/Resampler_speex.h"

#include <algorithm>

#include <speex/speex_resampler.h>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"

namespace QXAudio {

Resampler_speex::Resampler_speex(int channels, unsigned inRate, unsigned outRate, int quality)
    : m_name("Speex " + std::to_string(inRate) + " to " + std::to_string(outRate) +
             " numChannels=" + std::to_string(channels)) {
    int error = RESAMPLER_ERR_SUCCESS;
    // The count is checked first because a negative one would turn into a huge unsigned value. The
    // rates themselves serve as the ratio's numerator and denominator.
    if (channels > 0)
        m_state = speex_resampler_init_frac(static_cast<spx_uint32_t>(channels), inRate, outRate, inRate,
                                            outRate, quality, &error);
    else
        error = RESAMPLER_ERR_INVALID_ARG;
    if (!m_state) {
        AudioErrorHandler::Report(
            (std::string("Resampler_speex error: ") + speex_resampler_strerror(error)).c_str(), -1);
        // Leaves m_numChannels at 0, which together with the null state marks the failed
        // converter.
        return;
    }
    m_numChannels = channels;
}

Resampler_speex::~Resampler_speex() {
    if (m_state)
        speex_resampler_destroy(m_state);
}

void Resampler_speex::Resample(const AudioBuffer<float>& in, AudioBuffer<float>& out) {
    if (!m_state || m_numChannels == 0 || !out.data)
        return;
    spx_uint32_t inFrames = static_cast<spx_uint32_t>(std::max(in.numFrames, 0));
    // Room is taken from capacityFrames, since numFrames is only set as the result. 441 frames at
    // 44100 Hz correspond to 480 at 48000 Hz, so a capacity of 256 limits the output to 256.
    spx_uint32_t outFrames = static_cast<spx_uint32_t>(std::max(out.capacityFrames, 0));
    // speexdsp would treat a null input as silence of the given length.
    if (!in.data)
        inFrames = 0;
    // Both counts are in frames per channel and are overwritten: outFrames goes in as room and
    // comes back as frames written.
    speex_resampler_process_interleaved_float(m_state, in.data, &inFrames, out.data, &outFrames);
    out.numFrames = static_cast<int>(outFrames);
}

void Resampler_speex::GetRate(int& in, int& out) {
    spx_uint32_t inRate = 0, outRate = 0;
    if (m_state)
        speex_resampler_get_rate(m_state, &inRate, &outRate);
    in = static_cast<int>(inRate);
    out = static_cast<int>(outRate);
}

void Resampler_speex::SetRate(int in, int out) {
    if (!m_state)
        return;
    // Rates of 0 or less are refused before they can be converted to unsigned.
    const int error = in > 0 && out > 0 ? speex_resampler_set_rate_frac(m_state, in, out, in, out)
                                        : RESAMPLER_ERR_INVALID_ARG;
    if (error != RESAMPLER_ERR_SUCCESS)
        AudioErrorHandler::Report(
            (std::string("Resampler_speex SetRate error: ") + speex_resampler_strerror(error)).c_str(), -1);
}

void Resampler_speex::Reset() {
    if (m_state)
        speex_resampler_reset_mem(m_state);
}

int Resampler_speex::GetInputSampleLatency() {
    return m_state ? speex_resampler_get_input_latency(m_state) : 0;
}

} // namespace QXAudio
