/*
 * Multiplies each sample by a slow cosine gain centred on 1. Setup turns the rate into a phase
 * step and restarts the phase; Process carries the phase through the block and on into the next
 * one, so the swing has no jump at block borders. Until Setup has run the step is 0 and the gain
 * stands still.
 */
#include "AudioEngineMix/Source/audio_processors/AP_Tremolo.h"

#include <cmath>

#include "AudioEngineMix/Source/core/AudioUtils.h"

namespace QXAudio {

namespace {
const AudioParameterDefinition kTremoloParameters[] = {{0, "LFO Rate", 0}, {1, "LFO Depth", 0}};
} // namespace

const AudioParameterDefinition* AP_Tremolo::GetParameterDefinition(int index) const {
    return definitionAt(kTremoloParameters, 2, index);
}

float AP_Tremolo::GetParameter(int index) {
    return index == kLfoRate ? m_lfoRate : index == kLfoDepth ? m_lfoDepth : 0.0f;
}

void AP_Tremolo::SetParameter(int index, float value) {
    if (index == kLfoRate)
        m_lfoRate = value;
    else if (index == kLfoDepth)
        m_lfoDepth = value;
}

int AP_Tremolo::Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) {
    // 5 Hz at 48000 Hz gives about 0.000654 radians per step, one swing every 9600 steps. A sample
    // rate of 0 gives a step of 0 instead of a division by zero.
    m_phaseIncrement = setup.sampleRate > 0
                           ? static_cast<float>(static_cast<double>(m_lfoRate) * 2.0 *
                                                static_cast<double>(AudioUtils::kPIf) / setup.sampleRate)
                           : 0.0f;
    m_phase = 0.0f;
    out = AudioProcessorOutputConfig{setup.numChannels, setup.sampleRate, 1, 1};
    return 0;
}

int AP_Tremolo::Process(AudioProcessData& data) {
    AudioBuffer<float>* block = data.buffer;
    if (!m_enabled || !block || !block->data)
        return 0;
    float* samples = block->data;
    if (block->numChannels == 1) {
        for (int i = 0; i < block->numFrames; ++i) {
            m_phase += m_phaseIncrement;
            // At depth 1 the gain runs from 0.75 to 1.25; at depth 0 it stays 1.
            samples[i] *= std::cos(m_phase) * m_lfoDepth * 0.25f + 1.0f;
        }
    } else if (block->numChannels >= 2) {
        for (int i = 0; i < block->numFrames; ++i) {
            // One step per frame, not per sample, keeps the swing as fast as in mono and gives
            // left and right the same gain.
            m_phase += m_phaseIncrement;
            const float gain = std::cos(m_phase) * 0.25f + 1.0f;
            samples[2 * i] *= gain;
            samples[2 * i + 1] *= gain;
        }
    }
    return 0;
}

} // namespace QXAudio
