/*
 * Fills blocks from a data source, converting its rate to the stream's where they differ. Process
 * requests frames through getConvertedAudioSamples, which picks one of three paths: conversion,
 * direct writing by a generated source, or a plain copy. Converted frames beyond a request wait in
 * m_store from m_readPos on. UseDataSource has to come before Setup, which derives the ratio,
 * channel count and converter from the source's format. The converter is borrowed from a cache and
 * goes back in OnRemoved or when Setup replaces it.
 */
#include "AudioEngineMix/Source/audio_processors/AP_ResamplingDataSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QXAudio {

namespace {
constexpr int kSilenceSamples = 1024;
const float kSilence[kSilenceSamples] = {};

// Copies `frames` frames between interleaved blocks of possibly different channel counts (missing channels
// become silence).
void copyFrames(float* to, int toChannels, const float* from, int fromChannels, int frames) {
    if (frames <= 0)
        return;
    // Only this branch allows the two blocks to overlap.
    if (toChannels == fromChannels) {
        memmove(to, from, sizeof(float) * static_cast<size_t>(frames) * toChannels);
        return;
    }
    // Mono to stereo fills the first channel and silences the second; stereo to mono keeps the
    // first channel and drops the second, with no mixing.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < toChannels; ++c)
            to[f * toChannels + c] = c < fromChannels ? from[f * fromChannels + c] : 0.0f;
}
} // namespace

// Only the cache is used. It is kept as a plain pointer, so it has to stay valid until the
// converter has been returned in OnRemoved.
AP_ResamplingDataSource::AP_ResamplingDataSource(DspCommunicator*, IResamplerCache* cache, float)
    : m_resamplerCache(cache) {}

void AP_ResamplingDataSource::UseDataSource(RefCountedPtr<IAudioDataSource> source, double) {
    m_dataSource = std::move(source);
}

int AP_ResamplingDataSource::Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) {
    out = AudioProcessorOutputConfig{setup.numChannels, setup.sampleRate, 1, 1};
    const AudioFormat* format = m_dataSource ? m_dataSource->GetAudioFormat() : nullptr;
    // Source frames per output frame: a 44100 Hz source on a 48000 Hz stream gives 0.91875. With
    // no source or format it is 1.0, so beyond the early return below format is known to be
    // non-null.
    m_ratio =
        format && setup.sampleRate > 0 ? static_cast<double>(format->sampleRate) / setup.sampleRate : 1.0;
    m_sourceChannels = format ? std::max(format->numChannels, 1) : std::max(setup.numChannels, 1);
    m_latencyFrames = 0;
    if (m_ratio == 1.0)
        return 0;
    if (m_resampler && m_resamplerCache)
        m_resamplerCache->ReturnResampler(m_resampler);
    m_resampler = m_resamplerCache ? m_resamplerCache->GetResampler(format->numChannels, format->sampleRate,
                                                                    static_cast<unsigned>(setup.sampleRate))
                                   : nullptr;
    // Room for ten blocks plus 32 frames, so 512 frames per block give 5152.
    const int capacity = std::max(setup.maxFrames, 0) * 10 + 32;
    if (!m_store || m_store->capacityFrames < capacity || m_store->numChannels != m_sourceChannels)
        m_store = std::make_unique<AudioBuffer<float>>(capacity, m_sourceChannels);
    m_store->numFrames = 0;
    m_readPos = 0;
    m_latencyFrames = m_resampler ? m_resampler->GetInputSampleLatency() : 0;
    return 0;
}

// After this, Process still works: without a source it delivers silence and reports the source as
// finished.
void AP_ResamplingDataSource::OnRemoved() {
    if (m_resampler && m_resamplerCache)
        m_resamplerCache->ReturnResampler(m_resampler);
    m_resampler.reset();
    m_dataSource.reset();
}

int AP_ResamplingDataSource::Process(AudioProcessData& data) {
    AudioBuffer<float>* block = data.buffer;
    if (!block)
        return 0;
    // On entry numFrames is the request. The block leaves with this same count, whatever the
    // source delivers.
    const int wanted = std::min(block->numFrames, block->capacityFrames);
    block->numFrames = wanted;
    int got = getConvertedAudioSamples(*block);
    // A source that has ended still counts as running until the converter's delayed tail is
    // flushed, or the last frames would be lost.
    const bool finished = !m_dataSource || (m_dataSource->HasFinished() && m_latencyFrames == 0);
    data.dataSourceFinished = finished;
    // One more try for the missing part, for instance when the converter gave fewer frames than
    // asked; what is still missing then becomes silence. An end reached in this second try is
    // reported by the next call.
    if (got < wanted && !finished) {
        AudioBuffer<float> rest(block->data + static_cast<size_t>(got) * block->numChannels, wanted - got,
                                block->numChannels);
        got += getConvertedAudioSamples(rest);
    }
    if (got < wanted)
        std::fill_n(block->data + static_cast<size_t>(got) * block->numChannels,
                    static_cast<size_t>(wanted - got) * block->numChannels, 0.0f);
    block->numFrames = wanted;
    return 0;
}

int AP_ResamplingDataSource::pullFromSource(float* target, int targetChannels, int frames) {
    if (!m_dataSource || frames <= 0)
        return 0;
    // Goes in with a frame count and no storage; the source supplies the data pointer, and the
    // samples are copied out from there.
    AudioBuffer<float> handed;
    handed.numFrames = frames;
    const unsigned given = m_dataSource->GetAudioSamples(handed);
    // Limited to the request, because the target has no room beyond it.
    const int count = static_cast<int>(std::min<unsigned>(given, static_cast<unsigned>(frames)));
    if (count > 0 && handed.data)
        copyFrames(target, targetChannels, handed.data, handed.numChannels, count);
    return handed.data ? count : 0;
}

int AP_ResamplingDataSource::getConvertedAudioSamples(AudioBuffer<float>& view) {
    const int wanted = view.numFrames;
    int delivered = 0;
    if (m_ratio != 1.0) {
        delivered = m_resampler ? resampleAudioSource(view) : 0;
    } else if (m_dataSource && m_dataSource->GetBufferingType() == kDataSourceLocationGenerated) {
        // The view itself is handed to the source, which may change its fields, so the pointer is
        // put back here and the frame count after the branches.
        float* const target = view.data;
        delivered = static_cast<int>(std::min<unsigned>(m_dataSource->GetAudioSamples(view), wanted));
        view.data = target; // a generated source writes into the block itself
    } else {
        delivered = pullFromSource(view.data, view.numChannels, wanted);
    }
    view.numFrames = wanted;
    return delivered;
}

// Needs the converter, the store and the source in place; the caller checks the converter, and
// Setup makes the store along with it. Returns the frames written, which can be fewer than wanted.
int AP_ResamplingDataSource::resampleAudioSource(AudioBuffer<float>& view) {
    const int wanted = view.numFrames;
    AudioBuffer<float>& store = *m_store;
    const int channels = m_sourceChannels;
    // 1. Frames converted earlier go first; what this request leaves waits for the next one.
    const int waiting = store.numFrames - m_readPos;
    int done = std::min(wanted, waiting);
    copyFrames(view.data, view.numChannels, store.data + static_cast<size_t>(m_readPos) * channels, channels,
               done);
    m_readPos += done;
    // Past this return fewer frames waited than were wanted, so the store is fully read and can
    // restart at 0 without losing anything.
    if (done == wanted)
        return done;

    // 2. Convert more from the source.
    store.numFrames = 0;
    m_readPos = 0;
    const int remaining = wanted - done;
    AudioBuffer<float> handed;
    // Rounded up so the input does not fall short: 412 frames still missing at ratio 0.91875 need
    // 378.525, so 379 are requested.
    handed.numFrames = static_cast<int>(std::ceil(remaining * m_ratio));
    const unsigned given = m_dataSource->GetAudioSamples(handed);
    if (given > 0 && handed.data) {
        AudioBuffer<float> input(handed.data, static_cast<int>(given), handed.numChannels);
        // Shares the store's memory but has its own frame count, which is why the count is carried
        // back after the conversion.
        AudioBuffer<float> output(store.data, store.capacityFrames, channels);
        output.numFrames = 0;
        m_resampler->Resample(input, output);
        store.numFrames = output.numFrames;
        const int copied = std::min(remaining, store.numFrames);
        copyFrames(view.data + static_cast<size_t>(done) * view.numChannels, view.numChannels, store.data,
                   channels, copied);
        m_readPos = copied;
        done += copied;
    }

    // 3. At the end of the source, flush the converter's delayed tail once.
    if (m_dataSource->HasFinished() && m_latencyFrames != 0) {
        const int left = store.numFrames - m_readPos;
        // Unread frames move to the front so the tail can follow them without a gap; the ranges
        // may overlap, hence memmove.
        memmove(store.data, store.data + static_cast<size_t>(m_readPos) * channels,
                sizeof(float) * static_cast<size_t>(left) * channels);
        store.numFrames = left;
        m_readPos = 0;
        const int room = std::min(m_latencyFrames - left, store.capacityFrames - left);
        if (room > 0) {
            // The cast is needed only because the buffer takes a non-const pointer; kSilence must
            // not be written through it. Its 1024 samples cover at most 512 stereo frames.
            AudioBuffer<float> silence(const_cast<float*>(kSilence),
                                       std::min(m_latencyFrames, kSilenceSamples / channels), channels);
            AudioBuffer<float> tail(store.data + static_cast<size_t>(left) * channels, room, channels);
            tail.numFrames = 0;
            m_resampler->Resample(silence, tail);
            store.numFrames += tail.numFrames;
        }
        // If the request was already met, this copies 0 frames and both leftovers and tail wait in
        // the store for the next call.
        const int copied = std::min(wanted - done, store.numFrames);
        copyFrames(view.data + static_cast<size_t>(done) * view.numChannels, view.numChannels, store.data,
                   channels, copied);
        m_readPos = copied;
        done += copied;
        // Zero marks the flush as done: it is not repeated, and Process may now report the end.
        m_latencyFrames = 0;
    }
    return done;
}

} // namespace QXAudio
