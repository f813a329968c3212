/*
 * Accumulates squared samples and peaks over windows counted in frames, and appends two decibel
 * values to the result slot when a window fills. The running values live in members, so a window
 * can span several Process calls and one block can close several windows. The audio itself is read
 * and not changed.
 */
#include "AudioEngineMix/Source/audio_processors/AP_PeakRMS.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace QXAudio {

namespace {
const AudioParameterDefinition kPeakRMSParameters[] = {{0, "Frame Duration Secs", 0}};
} // namespace

const AudioParameterDefinition* AP_PeakRMS::GetParameterDefinition(int index) const {
    return definitionAt(kPeakRMSParameters, 1, index);
}

void AP_PeakRMS::computeWindow() {
    // At 48000 Hz the default 0.05 s gives 2400 frames; a NaN duration fails the comparison below
    // and gives one frame.
    const double frames = std::trunc(static_cast<double>(m_sampleRate) * m_frameDurationSecs);
    // Below one frame no window would ever end: such a window counts as one frame.
    m_framesPerWindow = frames >= 1.0 ? static_cast<int>(std::min(frames, static_cast<double>(INT_MAX))) : 1;
}

void AP_PeakRMS::SetParameter(int index, float value) {
    if (index != kFrameDurationSecs)
        return;
    m_frameDurationSecs = value;
    computeWindow();
}

int AP_PeakRMS::Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) {
    m_sampleRate = setup.sampleRate;
    computeWindow();
    m_windowFrames = 0;
    m_sumSquares = 0.0f;
    out = AudioProcessorOutputConfig{setup.numChannels, setup.sampleRate, 1, 1};
    return 0;
}

int AP_PeakRMS::Process(AudioProcessData& data) {
    AudioBuffer<float>* block = data.buffer;
    if (!m_enabled || !block || !block->data)
        return 0;
    const bool mono = block->numChannels == 1;
    const int stride = std::max(block->numChannels, 1);
    const float* samples = block->data;
    int done = 0;
    while (done < block->numFrames) {
        // If the duration was shortened in mid-window, the first difference can be negative; h is
        // then 0 and the window closes at once, which also keeps the loop moving.
        const int h = std::max(std::min(m_framesPerWindow - m_windowFrames, block->numFrames - done), 0);
        if (mono) {
            for (int i = done; i < done + h; ++i) {
                m_sumSquares += samples[i] * samples[i];
                m_peakLeft = std::max(m_peakLeft, std::fabs(samples[i]));
            }
        } else {
            float left = 0.0f, right = 0.0f;
            for (int i = done; i < done + h; ++i) {
                const float l = samples[i * stride], r = samples[i * stride + 1];
                left += l * l;
                right += r * r;
                m_peakLeft = std::max(m_peakLeft, std::fabs(l));
                m_peakRight = std::max(m_peakRight, std::fabs(r));
            }
            // Averaging the two channels' energies keeps the sum on the same scale as mono;
            // channels past the second are not measured.
            m_sumSquares += 0.5f * (left + right);
        }
        done += h;
        m_windowFrames += h;
        if (m_windowFrames >= m_framesPerWindow) {
            // The sum is divided by the frames really counted, which can differ from
            // m_framesPerWindow after a change in mid-window. A mean square of 0.25 gives about
            // -6.02 dB, with no square root needed.
            if (data.dataOut) {
                data.dataOut->data.push_back(10.0f *
                                             std::log10(m_sumSquares / static_cast<float>(m_windowFrames)));
                data.dataOut->data.push_back(10.0f * std::log10(std::max(m_peakLeft, m_peakRight)));
            }
            m_windowFrames = 0;
            m_sumSquares = 0.0f;
            m_peakLeft = m_peakRight = 0.0f;
        }
    }
    return 0;
}

} // namespace QXAudio
