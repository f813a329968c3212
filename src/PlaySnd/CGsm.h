// CGsm: reads GSM 06.10 frames (33 bytes, 160 samples each) from an asset one after another and hands out
// their samples as little-endian 16-bit bytes, keeping its own frame position and an owed high byte between
// calls. Decoding is libgsm's.
#pragma once

#include <cstdint>

class AssetFileHandle;

class CGsm {
public:
    static constexpr int kFrameBytes = 33;
    static constexpr int kFrameSamples = 160;

    CGsm();
    ~CGsm();
    CGsm(const CGsm&) = delete;
    CGsm& operator=(const CGsm&) = delete;

    // Writes `bytes` output bytes to `out`, reading frames at `dataOffset` + 33 x frame; 0 when done, 1 when
    // a frame could not be read (nothing of it arrived, or the read failed).
    int ReadNext(AssetFileHandle* file, char* out, int bytes, int dataOffset);

private:
    // Decodes the next frame into m_samples; false when nothing of it could be read.
    bool readFrame(AssetFileHandle* file, int dataOffset, const char* context);

    void* m_gsm;
    bool m_oddBytePending = false;
    int16_t m_samples[kFrameSamples] = {};
    int m_sampleIndex = -1;
    unsigned char m_frame[kFrameBytes] = {};
    int16_t m_lastSample = 0;
    int m_frameCount = 0;
};
