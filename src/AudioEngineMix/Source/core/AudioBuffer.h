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

    // Adds `frames` frames of `src` (mono or stereo, from `srcFrame`) into this stereo block (from
    // `dstFrame`), each side's gain moving linearly from its start to its end value over the frames (the
    // start gains alone for one frame); a mono source feeds both sides. Anything else adds nothing. Frames
    // beyond either block are left out.
    void AddWithLinearScaling(int dstFrame, const AudioBuffer& src, int srcFrame, int frames, T leftStart,
                              T leftEnd, T rightStart, T rightEnd) noexcept {
        if (numChannels != 2 || (src.numChannels != 1 && src.numChannels != 2) || frames <= 0 ||
            dstFrame < 0 || srcFrame < 0 || dstFrame + frames > capacityFrames ||
            srcFrame + frames > src.capacityFrames)
            return;
        const T leftStep = frames > 1 ? (leftEnd - leftStart) / static_cast<T>(frames - 1) : T(0);
        const T rightStep = frames > 1 ? (rightEnd - rightStart) / static_cast<T>(frames - 1) : T(0);
        T* out = data + static_cast<size_t>(dstFrame) * 2;
        const int srcChannels = src.numChannels;
        const T* in = src.data + static_cast<size_t>(srcFrame) * srcChannels;
        for (int k = 0; k < frames; ++k) {
            const T left = in[k * srcChannels];
            const T right = in[k * srcChannels + srcChannels - 1];
            out[2 * k] += left * (leftStart + static_cast<T>(k) * leftStep);
            out[2 * k + 1] += right * (rightStart + static_cast<T>(k) * rightStep);
        }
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
