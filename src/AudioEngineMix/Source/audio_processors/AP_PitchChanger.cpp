/*
 * Steps through a ring of past input at m_frequencyScale input frames per output frame, blending
 * two neighbouring frames at the fractional position. For a block, GetNumInputFramesToOutput comes
 * first: it stores the output length and tells how much input to supply. Process then appends that
 * input and produces the stored length. Ring indices and counts are in interleaved samples, not
 * frames. At a scale of exactly 1, or when disabled, the ring is bypassed and keeps its contents.
 */
#include "AudioEngineMix/Source/audio_processors/AP_PitchChanger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QXAudio {

namespace {
const AudioParameterDefinition kPitchChangerParameters[] = {{0, "FrequencyScale", 0}, {1, "MaxFrequencyScale", 0}};
} // namespace

const AudioParameterDefinition* AP_PitchChanger::GetParameterDefinition(int index) const {
    return definitionAt(kPitchChangerParameters, 2, index);
}

float AP_PitchChanger::GetParameter(int index) {
    if (index == kFrequencyScale)
        return static_cast<float>(m_frequencyScale);
    if (index == kMaxFrequencyScale)
        return static_cast<float>(m_maxFrequencyScale);
    return 0.0f;
}

void AP_PitchChanger::SetParameter(int index, float value) {
    if (index == kFrequencyScale) {
        // Compared in single precision; NaN counts as the smallest scale.
        m_frequencyScale = !(value >= 0.1f) ? 0.1 : std::min(value, static_cast<float>(m_maxFrequencyScale));
    } else if (index == kMaxFrequencyScale) {
        // A lower maximum leaves a scale already set as it is and limits only scales set later, so
        // the maximum has to be set first.
        m_maxFrequencyScale = value;
    }
}

int AP_PitchChanger::Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) {
    m_numChannels = std::max(setup.numChannels, 1);
    m_position = 0.0;
    // Computed in 64 bits because frames x 10 x channels can pass the range of int; the capacity
    // is then capped at 2^28 samples.
    const long long needed = static_cast<long long>(std::max(setup.maxFrames, 1)) * 10 * m_numChannels;
    const int capacity = static_cast<int>(std::min<long long>(needed, 1 << 28));
    if (m_ring.capacity < capacity) {
        m_ring.samples.assign(static_cast<size_t>(capacity), 0.0f);
        m_ring.capacity = capacity;
    }
    // Emptied, then primed so that the first output frame has a predecessor to interpolate with.
    const int primed = std::min(2, m_ring.capacity);
    std::fill_n(m_ring.samples.begin(), primed, 0.0f);
    m_ring.read = 0;
    m_ring.write = primed % m_ring.capacity;
    m_ring.count = primed;
    out = AudioProcessorOutputConfig{setup.numChannels, setup.sampleRate, 1, 1};
    return 0;
}

int AP_PitchChanger::GetNumInputFramesToOutput(int frames) {
    if (passesThrough())
        return frames;
    m_framesRequested = frames;
    const int buffered = m_ring.count / m_numChannels;
    // Scale 1.5 with 100 frames wanted and 1 buffered gives 150 - 1 + 1 = 150. The extra frame is
    // the right-hand neighbour that the last output frame may blend with.
    const long long needed = static_cast<long long>(std::ceil(m_frequencyScale * frames)) - buffered + 1;
    return static_cast<int>(std::clamp<long long>(needed, 0, 1 << 30));
}

void AP_PitchChanger::append(const AudioBuffer<float>& block) {
    if (m_ring.capacity == 0 || !block.data)
        return;
    int samples = std::max(block.numFrames, 0) * block.numChannels;
    const float* from = block.data;
    // Into the free space after the write index, wrapping once; what does not fit is dropped.
    samples = std::min(samples, m_ring.capacity - m_ring.count);
    // With capacity 10, write index 8 and 5 samples to store, 2 go to the end and 3 to the start,
    // and the write index becomes 3.
    const int first = std::min(samples, m_ring.capacity - m_ring.write);
    memcpy(m_ring.samples.data() + m_ring.write, from, sizeof(float) * first);
    memcpy(m_ring.samples.data(), from + first, sizeof(float) * (samples - first));
    m_ring.write = (m_ring.write + samples) % m_ring.capacity;
    m_ring.count += samples;
}

int AP_PitchChanger::produce(float* target, int frames, int capacity) {
    frames = std::min(frames, capacity);
    if (m_ring.capacity == 0)
        return 0;
    const int channels = m_numChannels;
    for (int k = 0; k < frames; ++k) {
        // Only the fraction sets the blend; the whole part serves to count the frames passed,
        // because the ring keeps its own read index.
        const long long whole = static_cast<long long>(m_position);
        const double fraction = m_position - static_cast<double>(whole);
        const int frame = m_ring.read;
        const int next = (frame + channels) % m_ring.capacity;
        for (int c = 0; c < channels; ++c) {
            const double a = m_ring.samples[(frame + c) % m_ring.capacity];
            const double b = m_ring.samples[(next + c) % m_ring.capacity];
            target[k * channels + c] = static_cast<float>(b * fraction + a * (1.0 - fraction));
        }
        m_position += m_frequencyScale;
        // From position 0.75 at scale 1.5 the new position is 2.25, so reading moves on by 2
        // frames. Below scale 1 the step can be 0, and the same pair is blended again.
        const long long advance = static_cast<long long>(m_position) - whole;
        const long long moved = advance * channels;
        m_ring.read = static_cast<int>((m_ring.read + moved) % m_ring.capacity);
        m_ring.count = static_cast<int>(std::max<long long>(m_ring.count - moved, 0));
    }
    return frames;
}

int AP_PitchChanger::Process(AudioProcessData& data) {
    AudioBuffer<float>* block = data.buffer;
    if (!block || passesThrough())
        return 0;
    // The input must be in the ring before produce overwrites the block, since both share the same
    // memory here.
    append(*block);
    block->numFrames = produce(block->data, m_framesRequested, block->capacityFrames);
    return 0;
}

int AP_PitchChanger::Process(const AudioProcessData& in, AudioBuffer<float>& out) {
    if (!in.buffer)
        return 0;
    const AudioBuffer<float>& block = *in.buffer;
    // With a separate output buffer even unchanged audio has to be copied, where the in-place
    // variant can simply return.
    if (passesThrough()) {
        const int frames = std::max(std::min(block.numFrames, out.capacityFrames), 0);
        const int channels = std::min(block.numChannels, out.numChannels);
        if (block.data && out.data)
            memcpy(out.data, block.data, sizeof(float) * frames * std::max(channels, 0));
        out.numFrames = frames;
        return 0;
    }
    append(block);
    out.numFrames = produce(out.data, m_framesRequested, out.capacityFrames);
    return 0;
}

} // namespace QXAudio
