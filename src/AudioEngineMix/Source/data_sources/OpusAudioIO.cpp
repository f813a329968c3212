/*
 * Translates between the frames a file data source asks for and the bytes an Opus block reader
 * delivers. The block does the opening, decoding and seeking; this layer keeps the format,
 * converts the counts and keeps reads within the caller's buffer. OpenForReading has to succeed
 * before Read, which throws on a reader that is not valid.
 */
#include "AudioEngineMix/Source/data_sources/OpusAudioIO.h"

#include <algorithm>

#include "AudioEngineMix/Source/core/AudioException.h"

namespace QXAudio {

// The output format set here is a placeholder until OpenForReading replaces it with the format
// from the file. A null block is accepted, and opening then fails.
OpusAudioIO::OpusAudioIO(IOpusBlockIO* block) : m_block(block) {
    if (m_block)
        m_block->GetAudioFormat(m_inputFormat);
    m_outputFormat = AudioFormat{44100, 4, m_inputFormat.numChannels, true, true};
}

OpusAudioIO::~OpusAudioIO() {
    if (m_block)
        m_block->Close();
}

bool OpusAudioIO::OpenForReading(const char* name) {
    if (!m_block || !m_block->OpenForReading(name))
        return false;
    m_block->GetAudioFormat(m_inputFormat);
    m_outputFormat = m_inputFormat;
    return true;
}

void OpusAudioIO::Close() {
    if (m_block)
        m_block->Close();
}

// Returns false with *frames at 0 when the block delivers nothing, so the end of the data and a
// failed read look alike. Bad arguments return false with *frames untouched.
bool OpusAudioIO::Read(unsigned* frames, AudioBuffer<float>* buffer) {
    if (!IsValid())
        throw AudioException("Audio file was not opened successfully", 0);
    if (frames == nullptr || buffer == nullptr || buffer->data == nullptr)
        return false;
    const unsigned frameBytes = static_cast<unsigned>(BytesPerFrame(m_outputFormat));
    // Never more bytes than the buffer's storage holds, whatever its channel count.
    const unsigned long long room = static_cast<unsigned long long>(std::max(buffer->capacityFrames, 0)) *
                                    static_cast<unsigned long long>(std::max(buffer->numChannels, 0)) *
                                    sizeof(float);
    // The room is cut to whole frames. Example: 1001 mono floats hold 4004 bytes; with 8-byte
    // frames 4000 are asked for, which gives 500 frames.
    const unsigned long long bytes =
        std::min(static_cast<unsigned long long>(*frames) * frameBytes, room - room % frameBytes);
    unsigned got = 0;
    if (!m_block->Read(static_cast<unsigned>(std::min<unsigned long long>(bytes, 0xFFFFFFFFull)),
                       buffer->data, &got)) {
        *frames = 0;
        return false;
    }
    *frames = got / frameBytes;
    return true;
}

bool OpusAudioIO::Seek(unsigned frame) {
    return m_block && m_block->Seek(frame, IBlockIO::kBeginning);
}

unsigned OpusAudioIO::GetNumberOfFrames() {
    const long long frameBytes = BytesPerFrame(m_inputFormat);
    return m_block && frameBytes > 0 ? static_cast<unsigned>(m_block->GetFileSize() / frameBytes) : 0;
}

// Openness is judged by a non-zero decoded size, so a block must report 0 once it is closed or has
// failed to open.
bool OpusAudioIO::IsValid() {
    return m_block && m_block->GetFileSize() != 0;
}

bool OpusAudioIO::GetAudioFormat(AudioFormat& format) {
    format = m_outputFormat;
    return true;
}

// Nothing is converted or stored: the answer is whether the current format already matches in
// full.
bool OpusAudioIO::SetOutputFormat(const AudioFormat& format) {
    return format == m_outputFormat;
}

bool OpusAudioIO::OpenForWriting(const char* name) {
    return m_block && m_block->OpenForWriting(name);
}

bool OpusAudioIO::Write(unsigned* frames, AudioBuffer<float>* buffer) {
    if (!IsValid())
        throw AudioException("Audio file was not opened successfully", 0);
    unsigned written = 0;
    const unsigned count = frames ? *frames : 0;
    return m_block->Write(count, buffer ? buffer->data : nullptr, &written);
}

} // namespace QXAudio
