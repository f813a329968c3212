/*
 * Passes captured audio from the recording thread to the render thread through a ring counted in
 * bytes. AddAudioDataToBuffer copies in what fits; GetAudioSamples hands out a pointer straight
 * into the ring and frees those bytes at the start of its next call, so the samples stay intact
 * while they are being mixed. The stop flag, set from outside, lets the reader drain short
 * remainders and then report the end. Being assigned to a channel must come before playing, as it
 * clears that flag and starts the capture.
 */
#include "AudioEngineMix/Source/data_sources/AudioDataSource_RecInput.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "AudioEngineMix/Source/core/IAudioEngine.h"

namespace QXAudio {

namespace {
// Frames of the silence-padded last request (larger requests are handed out in parts).
constexpr unsigned kRecPaddedFrames = 8192;
} // namespace

// The byte size is worked out in 64 bits and capped at the largest int, so a long recording in a
// wide format cannot wrap to a tiny ring. The padding buffer is allocated here so that the render
// thread does not have to allocate.
AudioDataSource_RecInput::AudioDataSource_RecInput(const std::string& name, const AudioFormat& format,
                                                   unsigned frames)
    : m_name(name.c_str()), m_sourceFormat(format), m_format(format),
      m_ringBuffer(std::make_unique<StreamingRingBuffer>(
          static_cast<unsigned>(std::min<long long>(static_cast<long long>(frames) * BytesPerFrame(format),
                                                    std::numeric_limits<int>::max())),
          false)),
      m_padded(new float[static_cast<size_t>(kRecPaddedFrames) * std::max(format.numChannels, 1)]()),
      m_paddedFrames(kRecPaddedFrames) {}

AudioTimeRange AudioDataSource_RecInput::GetTimeRange() {
    return AudioTimeRange{0.0f, std::numeric_limits<float>::max()};
}

// Bytes that do not fit are left out, and the smaller return value is the caller's sign of it.
// Null data is written as silence, which keeps the timing of the recording.
unsigned AudioDataSource_RecInput::AddAudioDataToBuffer(unsigned char* data, unsigned bytes, bool silence) {
    validStreamingRange range;
    m_ringBuffer->GetWritingRange(range);
    const unsigned n = std::min(bytes, range.length);
    if (n == 0)
        return 0;
    if (silence || !data)
        memset(range.data, 0, n);
    else
        memcpy(range.data, data, n);
    m_ringBuffer->CommitWrite(static_cast<int>(n));
    m_bytesFetched.fetch_add(n, std::memory_order_acq_rel);
    return n;
}

unsigned AudioDataSource_RecInput::GetAudioSamples(AudioBuffer<float>& buffer) {
    // Frees what the previous call handed out. It cannot be done earlier, because the caller was
    // still reading those bytes in place.
    m_ringBuffer->CommitRead(static_cast<int>(m_bytesToCommit));
    m_bytesPlayed.fetch_add(m_bytesToCommit, std::memory_order_acq_rel);
    m_bytesToCommit = 0;

    const long long frameBytes = std::max<long long>(BytesPerFrame(m_format), 1);
    const unsigned wanted = static_cast<unsigned>(std::max(buffer.numFrames, 0));
    // The flag is read before the range: in the other order the ring could look empty, then
    // receive its last bytes and the stop, and the source would finish with those bytes unplayed.
    const bool stopped = m_recordingStopped.load(std::memory_order_acquire);
    validStreamingRange range;
    m_ringBuffer->GetReadingRange(range);
    if (range.length == 0) {
        if (stopped)
            m_hasFinished.store(true, std::memory_order_release);
        return 0;
    }
    const unsigned available = static_cast<unsigned>(range.length / frameBytes);
    // Example with 8-byte frames and 1024 wanted: 4000 buffered bytes make 500 frames, so 0 is
    // returned while recording. After the stop, those 500 go out followed by 524 silent ones.
    const unsigned frames = static_cast<unsigned>(
        std::min<long long>(static_cast<long long>(wanted) * frameBytes, range.length) / frameBytes);
    if (frames < wanted) {
        if (!stopped || available == 0)
            return 0; // whole requests only; the bytes wait for a later call
        // Recording has ended: the rest goes out padded with silence.
        const unsigned count = std::min({available, wanted, m_paddedFrames});
        const size_t samples = static_cast<size_t>(std::max(m_format.numChannels, 1));
        memcpy(m_padded.get(), range.data, static_cast<size_t>(count * frameBytes));
        // A request beyond the padding buffer is cut to its size: with 10000 wanted and 9000
        // available, 8192 recorded frames go out now and the other 808 in the next call.
        const unsigned handed = std::min(wanted, m_paddedFrames);
        std::fill(m_padded.get() + count * samples, m_padded.get() + handed * samples, 0.0f);
        buffer.WrapData(m_padded.get(), static_cast<int>(handed), m_format.numChannels);
        // Counts just the recorded bytes; the silence never was in the ring and must not be
        // committed or added to the time played.
        m_bytesToCommit = static_cast<unsigned>(count * frameBytes);
        return handed;
    }
    buffer.WrapData(reinterpret_cast<float*>(range.data), static_cast<int>(frames), m_format.numChannels);
    m_bytesToCommit = static_cast<unsigned>(wanted * frameBytes);
    return wanted;
}

bool AudioDataSource_RecInput::ResetToBeginning() {
    m_hasFinished.store(false, std::memory_order_release);
    // If nothing has been played or handed out, the ring is left alone and audio captured so far
    // is kept. Otherwise the pending commit is dropped too, since it refers to bytes from before
    // the reset.
    if (m_bytesPlayed.load(std::memory_order_acquire) != 0 || m_bytesToCommit != 0) {
        m_bytesPlayed.store(0, std::memory_order_release);
        m_bytesToCommit = 0;
        m_ringBuffer->Reset(false, true);
    }
    return true;
}

void AudioDataSource_RecInput::OnAssignedChannel(IAudioEngine* engine, IAudioChannel*) {
    // Cleared before the start: a stop left from an earlier recording would let an empty ring end
    // the source before the first capture arrives.
    m_recordingStopped.store(false, std::memory_order_release);
    if (engine)
        engine->startRecording(RefCountedPtr<IAudioDataSource_InputDevce>(this));
}

void AudioDataSource_RecInput::OnUnassignedChannel(IAudioEngine* engine, IAudioChannel*) {
    if (!m_recordingStopped.load(std::memory_order_acquire) && engine)
        engine->stopRecording(RefCountedPtr<IAudioDataSource_InputDevce>(this));
}

// Example: 384000 bytes in 8-byte frames at 48000 Hz give 1.0 second. The latest request is
// missing until the next GetAudioSamples commits it.
double AudioDataSource_RecInput::GetTimePlayed() {
    const double frameBytes = static_cast<double>(std::max<long long>(BytesPerFrame(m_format), 1));
    return m_format.sampleRate > 0
               ? m_bytesPlayed.load(std::memory_order_acquire) / frameBytes / m_format.sampleRate
               : 0.0;
}

} // namespace QXAudio
