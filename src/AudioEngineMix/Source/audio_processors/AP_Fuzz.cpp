/*
 * Limits the samples of a block in place to a symmetric range and then scales them, so no finite
 * input leaves with a magnitude above threshold times gain.
 */
#include "AudioEngineMix/Source/audio_processors/AP_Fuzz.h"

#include <cmath>

namespace QXAudio {

namespace {
const AudioParameterDefinition kFuzzParameters[] = {{0, "Threshold", 0}, {1, "Makeup Gain", 0}};
} // namespace

const AudioParameterDefinition* AP_Fuzz::GetParameterDefinition(int index) const {
    return definitionAt(kFuzzParameters, 2, index);
}

float AP_Fuzz::GetParameter(int index) {
    return index == kThreshold ? m_threshold : index == kMakeupGain ? m_makeupGain : 0.0f;
}

void AP_Fuzz::SetParameter(int index, float value) {
    if (index == kThreshold)
        m_threshold = value;
    else if (index == kMakeupGain)
        m_makeupGain = value;
}

int AP_Fuzz::Process(AudioProcessData& data) {
    AudioBuffer<float>* block = data.buffer;
    if (!m_enabled || !block || !block->data)
        return 0;
    // A negative threshold acts as its absolute value (otherwise no sample could lie between -t and t).
    const float t = std::fabs(m_threshold);
    const float g = m_makeupGain;
    // Clipping keeps no state between samples, so interleaved channels can be walked as one flat
    // array.
    const int samples = block->numFrames * block->numChannels;
    for (int i = 0; i < samples; ++i) {
        const float x = block->data[i];
        // With the defaults 0.005 and 5, an input of 0.02 is held at 0.005 and leaves as 0.025,
        // while 0.001 leaves as 0.005.
        const float y = x < -t ? -t : (x > t ? t : x);
        block->data[i] = g * y;
    }
    return 0;
}

} // namespace QXAudio
