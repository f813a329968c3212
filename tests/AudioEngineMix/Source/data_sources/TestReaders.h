// Readers for the tests of file data sources: RawFloatReader reads raw interleaved 32-bit float files (as sox
// writes them with -t f32) of a format the test names; ClaimingReader claims a format and a length and
// delivers silence, for formats and sizes no file needs to exist for.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>

#include "AudioEngineMix/Source/data_sources/IAudioDataIO.h"

namespace audiotest {

// Implements the audio reader interface twice for tests. RawFloatReader serves frames from a file
// on disk, turning frame numbers into byte offsets with frameBytes, and can be told through shared
// counters to fail from a given read on. ClaimingReader touches no file and answers from the
// format and frame count it was given.
class RawFloatReader : public QXAudio::IAudioDataIO {
public:
    // Atomic, so a test may watch or set them while another thread is reading.
    struct Counters {
        std::atomic<int> reads{0};
        std::atomic<int> failFromRead{-1}; // reads from this one on fail (-1: none)
    };

    // The counters are not owned: they must not be null and must outlive the reader, since Read
    // updates them.
    RawFloatReader(int sampleRate, int channels, Counters* counters)
        : m_sampleRate(sampleRate), m_channels(channels), m_counters(counters) {}
    ~RawFloatReader() override { Close(); }

    bool OpenForReading(const char* name) override {
        Close();
        m_file = fopen(name, "rb");
        if (!m_file)
            return false;
        fseek(m_file, 0, SEEK_END);
        // Division drops an incomplete last frame: 20 bytes of stereo, at 8 bytes a frame, are 2
        // frames.
        m_frames = static_cast<unsigned>(ftell(m_file) / frameBytes());
        fseek(m_file, 0, SEEK_SET);
        return true;
    }
    void Close() override {
        if (m_file)
            fclose(m_file);
        // Cleared so that a second Close, such as the destructor's, does not close the file twice.
        m_file = nullptr;
    }
    bool Read(unsigned* frames, QXAudio::AudioBuffer<float>* out) override {
        // Counted before the checks, so refused reads count too. Numbering starts at 1: a
        // failFromRead of 3 lets two reads through.
        const int n = ++m_counters->reads;
        const int failFrom = m_counters->failFromRead;
        if (!m_file || (failFrom >= 0 && n >= failFrom))
            return false;
        if (out->numChannels != m_channels || static_cast<unsigned>(out->capacityFrames) < *frames)
            return false;
        *frames = static_cast<unsigned>(fread(out->data, frameBytes(), *frames, m_file));
        // Reaching the end is no failure: the read returns true with fewer frames, or none.
        return !ferror(m_file);
    }
    bool Seek(unsigned frame) override {
        return m_file && fseek(m_file, static_cast<long>(frame) * frameBytes(), SEEK_SET) == 0;
    }
    unsigned GetNumberOfFrames() override { return m_frames; }
    bool IsValid() override { return m_file != nullptr; }
    bool GetAudioFormat(QXAudio::AudioFormat& format) override {
        format = QXAudio::AudioFormat{m_sampleRate, 4, m_channels, true, true};
        return true;
    }
    bool SetOutputFormat(const QXAudio::AudioFormat& format) override {
        QXAudio::AudioFormat own;
        GetAudioFormat(own);
        return format == own;
    }

private:
    long frameBytes() const { return 4L * m_channels; }

    int m_sampleRate;
    int m_channels;
    Counters* m_counters;
    FILE* m_file = nullptr;
    unsigned m_frames = 0;
};

class ClaimingReader : public QXAudio::IAudioDataIO {
public:
    ClaimingReader(QXAudio::AudioFormat format, unsigned frames) : m_format(format), m_frames(frames) {}

    bool OpenForReading(const char*) override { return m_open = true; }
    void Close() override { m_open = false; }
    // Leaves the frame count as asked, so silence never runs out, whatever length is claimed. The
    // buffer must have room for the request.
    bool Read(unsigned* frames, QXAudio::AudioBuffer<float>* out) override {
        memset(out->data, 0, static_cast<size_t>(*frames) * out->numChannels * sizeof(float));
        return true;
    }
    bool Seek(unsigned) override { return true; }
    unsigned GetNumberOfFrames() override { return m_frames; }
    bool IsValid() override { return m_open; }
    bool GetAudioFormat(QXAudio::AudioFormat& format) override {
        format = m_format;
        return true;
    }
    bool SetOutputFormat(const QXAudio::AudioFormat& format) override { return format == m_format; }

private:
    QXAudio::AudioFormat m_format;
    unsigned m_frames;
    bool m_open = false;
};

} // namespace audiotest
