/*
 * Decodes a file of Opus packets into a stream of float bytes that can be read in pieces of any
 * size. Opening lets the derived reader parse its header, then builds the decoder from the values
 * found there. Read hands out samples kept from the last packet first, then decodes further
 * packets and keeps what the caller has no room for. Seek moves the counters back to a packet
 * boundary and uses Read itself to discard the samples before the target, so position, byte counts
 * and kept samples must agree at all times.
 */
#include "AudioEngineMix/Source/data_sources/OpusBlockIOBase.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <opus/opus.h>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

OpusBlockIOBase::OpusBlockIOBase() = default;

OpusBlockIOBase::~OpusBlockIOBase() {
    release();
}

// Shared by the destructor, Close and a failed open attempt. It may run repeatedly, because the
// decoder pointer is cleared after being destroyed.
void OpusBlockIOBase::release() {
    if (m_decoder != nullptr)
        opus_decoder_destroy(m_decoder);
    m_decoder = nullptr;
    m_leftover = std::vector<float>();
    m_leftoverBytes = 0;
    m_file = nullptr;
}

void OpusBlockIOBase::Close() {
    release();
    m_totalBytes = 0;
    m_deliveredBytes = 0;
    m_remainingBytes = 0;
    m_state = 0;
}

bool OpusBlockIOBase::Write(unsigned, void*, unsigned* written) {
    if (written != nullptr)
        *written = 0;
    return false;
}

bool OpusBlockIOBase::IsAtEnd() {
    return m_remainingBytes == 0 || (m_packetIndex >= m_packetCount && m_leftoverBytes == 0);
}

bool OpusBlockIOBase::OpenForReading(const char* name) {
    if (name == nullptr || *name == '\0' || m_state != 2)
        return false;
    // An IException ends just the current attempt; it is reported, and the next one searches for
    // and opens the file afresh.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        FileVer ver(QXString<char>(name), 0, 0);
        try {
            m_file = AssetStoreMgr::SearchAndOpen(ver, AssetStoreMgr::sm_defaultSearchPath, true);
            if (!m_file || m_file->size() == 0)
                throw IException(IException::kFile, QXString<char>(name));
            ResStorage s(*m_file, false);
            // Must come before the decoder is created and the left-over buffer is sized, as both
            // use values that the header sets.
            readHeader(s, *m_file);
            int error = OPUS_OK;
            m_decoder = opus_decoder_create(m_decoderRate, m_channels, &error);
            if (m_decoder == nullptr || error != OPUS_OK)
                throw IException(IException::kFileHeader, "The decoder refused the header's rate");
            m_leftover.assign(static_cast<size_t>(leftoverFloats()), 0.0f);
            m_leftoverBytes = 0;
            m_packetIndex = 0;
            m_position = 0;
            m_deliveredBytes = 0;
            m_remainingBytes = m_totalBytes;
            // Set last, so a failed attempt leaves the state at 2 and the reader can still be
            // opened.
            m_state = 0;
            return true;
        } catch (const IException&) {
            release();
            // The header may have set the size before the failure; a non-zero size would make the
            // reader pass for open.
            m_totalBytes = 0;
            const std::string message =
                "Corrupt File " + std::string(name) + " (" + std::to_string(ver.revision) + ")! Caught ";
            AudioErrorHandler::Report(message.c_str(), -1);
        }
    }
    AudioErrorHandler::Report("Failed to open audio file:", 0);
    return false;
}

bool OpusBlockIOBase::Read(unsigned bytes, void* dst, unsigned* got) {
    if (got != nullptr)
        *got = 0;
    if (m_state != 0 || m_decoder == nullptr || dst == nullptr)
        return false;
    // Delivered bytes are counted when a packet is decoded, so kept samples may still be waiting
    // after the count has reached the total.
    if (m_deliveredBytes >= m_totalBytes && m_leftoverBytes == 0)
        return false;
    const int frameBytes = 4 * m_channels;
    // What can still be had is the decoded but kept bytes plus those not yet decoded. The result
    // is rounded down to whole frames: 1001 bytes asked in stereo become 1000.
    long long wanted = std::min<long long>(bytes, m_leftoverBytes + m_remainingBytes);
    wanted -= wanted % frameBytes;
    auto* out = static_cast<unsigned char*>(dst);
    long long written = 0;

    // Samples kept from the last packet come first.
    if (m_leftoverBytes > 0) {
        long long take = std::min<long long>(m_leftoverBytes, wanted);
        take -= take % frameBytes;
        std::memcpy(out, m_leftover.data(), static_cast<size_t>(take));
        written = take;
        const int rest = m_leftoverBytes - static_cast<int>(take);
        // The request was smaller than the kept samples, so no packet is needed. The rest moves to
        // the front, with memmove because the areas overlap: 1000 taken from 6680 bytes leaves
        // 5680.
        if (rest > 0) {
            auto* kept = reinterpret_cast<unsigned char*>(m_leftover.data());
            std::memmove(kept, kept + take, static_cast<size_t>(rest));
            m_leftoverBytes = rest;
            if (got != nullptr)
                *got = static_cast<unsigned>(written);
            return written > 0;
        }
        m_leftoverBytes = 0;
    }

    unsigned char packet[kPacketBufferBytes];
    float decoded[kDecodeBufferFloats];
    while (written < wanted && m_packetIndex < m_packetCount) {
        long long offset = 0;
        int packetBytes = 0;
        packetSpan(m_packetIndex, offset, packetBytes);
        // The packet has to fit the fixed buffer on the stack, and the offset has to fit the
        // 32-bit argument of the file read.
        if (packetBytes <= 0 || packetBytes > kPacketBufferBytes || offset < 0 || offset > INT32_MAX)
            break;
        const int32_t read =
            m_file->CheckedFileSeekRead(packet, packetBytes, static_cast<int32_t>(offset), "OpusBlockIO");
        if (read <= 0)
            break;
        // The limit counts samples per channel, so a derived reader must keep decodeLimit() times
        // the channels within kDecodeBufferFloats: at most 11520 for stereo.
        const int samples = opus_decode_float(m_decoder, packet, read, decoded, decodeLimit(), 0);
        // A decode error ends the call with what was already copied.
        if (samples < 0)
            break;
        // Advanced only after a successful decode; a packet that failed to read or decode is tried
        // again by the next Read.
        ++m_packetIndex;
        const long long decodedBytes = static_cast<long long>(samples) * frameBytes;
        m_deliveredBytes += decodedBytes;
        m_remainingBytes = std::max<long long>(0, m_totalBytes - m_deliveredBytes);
        m_position += static_cast<unsigned>(samples);
        const long long fit = std::min(decodedBytes, wanted - written);
        std::memcpy(out + written, decoded, static_cast<size_t>(fit));
        written += fit;
        // Example: a stereo packet of 960 samples is 7680 bytes; with room for 1000, the other
        // 6680 are kept. The left-over buffer must therefore hold nearly a whole decode.
        if (fit < decodedBytes) {
            const long long excess = decodedBytes - fit;
            std::memcpy(m_leftover.data(), reinterpret_cast<const unsigned char*>(decoded) + fit,
                        static_cast<size_t>(excess));
            m_leftoverBytes = static_cast<int>(excess);
            break;
        }
    }
    if (got != nullptr)
        *got = static_cast<unsigned>(written);
    return written > 0;
}

// Returns true on every path, including when nothing is open or the data ends before the target.
bool OpusBlockIOBase::Seek(unsigned frame, RelativeTo origin) {
    if (origin != kBeginning || m_state != 0 || m_decoder == nullptr || frame == m_position)
        return true;
    const long long preRoll = preRollFrames();
    long long start = 0;
    // Example with a pre-roll of 3840 and 960 samples per packet: for frame 100000, 96160 rounds
    // down to packet 100, frame 96000. Targets within the pre-roll start at frame 0.
    if (frame > preRoll && m_frameSamples > 0)
        start = ((static_cast<long long>(frame) - preRoll) / m_frameSamples) * m_frameSamples;
    long long startPacket = m_frameSamples > 0 ? start / m_frameSamples : 0;
    if (startPacket > m_packetCount) {
        startPacket = m_packetCount;
        start = startPacket * m_frameSamples;
    }
    const int frameBytes = 4 * m_channels;
    // The counters are set before the discarding below, since Read relies on them. Kept samples
    // belong to the old position and are dropped.
    m_position = static_cast<unsigned>(start);
    m_deliveredBytes = start * frameBytes;
    m_remainingBytes = std::max<long long>(0, m_totalBytes - m_deliveredBytes);
    m_leftoverBytes = 0;
    m_packetIndex = static_cast<int>(startPacket);
    // Decoding restarts from a clean decoder; the pre-roll lets it settle before the target.
    opus_decoder_ctl(m_decoder, OPUS_RESET_STATE);
    // Continuing the example in stereo, 4000 frames are 32000 bytes, discarded in reads of 16384
    // and 15616. The last packet's remaining samples stay kept and begin exactly at the target.
    long long skip = (static_cast<long long>(frame) - start) * frameBytes;
    unsigned char scratch[16384];
    while (skip > 0) {
        unsigned got = 0;
        const unsigned ask = static_cast<unsigned>(std::min<long long>(skip, sizeof scratch));
        if (!Read(ask, scratch, &got) || got == 0)
            break;
        skip -= got;
    }
    return true;
}

} // namespace QXAudio
