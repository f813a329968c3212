/*
 * Turns stored GSM frames into a byte stream that callers can draw in pieces of any length.
 * ReadNext hands out decoded samples and calls readFrame when the sample index is -1, as it is at
 * the start and after the last sample of a frame. The read position follows from the data offset
 * and the count of frames already decoded, so one object serves one stream, read from front to
 * back with the same offset on each call.
 */
#include "PlaySnd/CGsm.h"

#include <cstdint>
#include <cstring>

#include <gsm.h>

#include "Res/Stores/AssetFileHandle.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

CGsm::CGsm() : m_gsm(gsm_create()) {}

CGsm::~CGsm() {
    if (m_gsm != nullptr)
        gsm_destroy(static_cast<gsm>(m_gsm));
}

bool CGsm::readFrame(AssetFileHandle* file, int dataOffset, const char* context) {
    if (file == nullptr || m_gsm == nullptr)
        return false;
    // Summed in 64 bits so that the range check sees the true value before it is narrowed. With
    // data at 60 and two frames decoded, the next is read at 60 + 33 x 2 = 126.
    const long long offset =
        static_cast<long long>(dataOffset) + static_cast<long long>(kFrameBytes) * m_frameCount;
    if (offset > INT32_MAX)
        return false;
    // A frame cut short decodes what arrived of it, the rest as zero bytes.
    std::memset(m_frame, 0, sizeof m_frame);
    const int32_t got =
        file->CheckedFileSeekRead(m_frame, kFrameBytes, static_cast<int32_t>(offset), context);
    // The frame count has not moved yet, so a later call tries the same frame again.
    if (got <= 0)
        return false;
    gsm_decode(static_cast<gsm>(m_gsm), m_frame, m_samples);
    m_sampleIndex = 0;
    ++m_frameCount;
    return true;
}

int CGsm::ReadNext(AssetFileHandle* file, char* out, int bytes, int dataOffset) {
    try {
        int produced = 0;
        if (bytes <= 0)
            return 0;
        // The second half of a sample split by the previous call: for 0x1234 that call ended with
        // 0x34, and this one opens with 0x12.
        if (m_oddBytePending) {
            out[produced++] = static_cast<char>((static_cast<uint16_t>(m_lastSample) >> 8) & 0xFF);
            m_oddBytePending = false;
        }
        while (bytes - produced >= 2) {
            if (m_sampleIndex == -1 && !readFrame(file, dataOffset, "CGsm"))
                return 1;
            const uint16_t sample = static_cast<uint16_t>(m_samples[m_sampleIndex]);
            out[produced++] = static_cast<char>(sample & 0xFF);
            out[produced++] = static_cast<char>(sample >> 8);
            // After sample 159 the index becomes -1, so the next frame is read only once another
            // sample is needed.
            m_sampleIndex = m_sampleIndex == kFrameSamples - 1 ? -1 : m_sampleIndex + 1;
        }
        if (bytes - produced == 1) {
            if (m_sampleIndex == -1 && !readFrame(file, dataOffset, "CGsm2"))
                return 1;
            // The sample is copied because m_samples may hold another frame by the time its high
            // byte is due.
            m_lastSample = m_samples[m_sampleIndex];
            m_oddBytePending = true;
            out[produced++] = static_cast<char>(static_cast<uint16_t>(m_lastSample) & 0xFF);
            m_sampleIndex = m_sampleIndex == kFrameSamples - 1 ? -1 : m_sampleIndex + 1;
        }
        return 0;
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "PlaySnd", "CGsm", "ReadNext", "Caught " << e);
        return 1;
    }
}
