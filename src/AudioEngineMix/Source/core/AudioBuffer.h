// QXAudio::AudioBuffer<T>: the block of interleaved samples that every processing stage works on, either
// owning its storage or wrapping memory of someone else's (a ring buffer's range, a reader's target).
#pragma once

#include <cstddef>
#include <utility>

namespace QXAudio {

template <class T> class AudioBuffer {
public:
    AudioBuffer() noexcept = default;
    // Owned, zero-filled storage of `frames` x `channels` samples; `frames` of them in use.
    AudioBuffer(int frames, int channels)
        : numFrames(frames), numChannels(channels), capacityFrames(frames), ownsData(true) {
        const size_t samples = static_cast<size_t>(frames > 0 ? frames : 0) * (channels > 0 ? channels : 0);
        data = new T[samples]();
    }
    // Wraps `frames` x `channels` samples at `samples`, not owned.
    AudioBuffer(T* samples, int frames, int channels) noexcept
        : numFrames(frames), numChannels(channels), data(samples), capacityFrames(frames) {}
    ~AudioBuffer() { freeData(); }

    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    AudioBuffer(AudioBuffer&& other) noexcept { take(other); }
    AudioBuffer& operator=(AudioBuffer&& other) noexcept {
        if (this != &other) {
            freeData();
            take(other);
        }
        return *this;
    }

    // Points the block at memory it does not own, releasing storage it owned: `frames` frames in use and as
    // capacity.
    void WrapData(T* samples, int frames, int channels) noexcept {
        freeData();
        data = samples;
        numFrames = capacityFrames = frames;
        numChannels = channels;
    }

    // Changes the channel count in the same storage: the capacity becomes capacity x old / new channels and
    // the frames in use are cut to it. A count below 1 changes nothing.
    void SetNumChannels(int channels) noexcept {
        if (channels < 1 || channels == numChannels)
            return;
        const long long samples = static_cast<long long>(capacityFrames) * numChannels;
        capacityFrames = static_cast<int>(samples / channels);
        numChannels = channels;
        if (numFrames > capacityFrames)
            numFrames = capacityFrames;
    }

    int numFrames = 0;
    int numChannels = 0;
    T* data = nullptr;
    int capacityFrames = 0;
    bool ownsData = false;

private:
    void freeData() noexcept {
        if (ownsData)
            delete[] data;
        data = nullptr;
        ownsData = false;
    }
    void take(AudioBuffer& other) noexcept {
        numFrames = other.numFrames;
        numChannels = other.numChannels;
        data = std::exchange(other.data, nullptr);
        capacityFrames = other.capacityFrames;
        ownsData = std::exchange(other.ownsData, false);
    }
};

} // namespace QXAudio
