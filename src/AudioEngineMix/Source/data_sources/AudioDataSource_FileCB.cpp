#include "AudioEngineMix/Source/data_sources/AudioDataSource_FileCB.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string_view>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"

namespace QXAudio {

namespace {
// The most channels a sound file may have.
constexpr int kMaxFileChannels = 255;
} // namespace

AudioDataSource_FileCB::AudioDataSource_FileCB(IAudioDataIO* reader, const QXString<char>& name,
                                               const AudioFormat* format, unsigned numTimesToPlay)
    : m_reader(reader), m_name(name), m_numTimesToPlay(numTimesToPlay), m_timeRange{0.0f, FLT_MAX} {
    try {
        if (!m_reader)
            throw AudioException("Failed to open audio file:", 0);
        open(name.c_str(), format);
    } catch (...) {
        AudioErrorHandler::Report("File open FAILED", 1);
    }
}

AudioDataSource_FileCB::~AudioDataSource_FileCB() {
    if (m_reader)
        m_reader->Close();
    m_dataBuffer.reset();
}

void AudioDataSource_FileCB::open(const char* name, const AudioFormat* format) {
    m_hasFinished = false;
    m_bytesFetched = 0;
    m_bytesPlayed = 0;
    m_bytesToCommit = 0;
    m_timesPlayed = 0;
    const std::string_view path(name);
    size_t cut = path.find_last_of('\\');
    if (cut == std::string_view::npos)
        cut = path.find_last_of('/');
    m_name = QXString<char>(cut == std::string_view::npos ? path : path.substr(cut + 1));

    try {
        if (!m_reader->OpenForReading(name))
            throw AudioException("Failed to open audio file:", 0);
        m_reader->GetAudioFormat(m_sourceFormat);
        // More channels than any device mixes would only make frame sizes overflow their counters.
        if (m_sourceFormat.sampleRate <= 0 || m_sourceFormat.numChannels <= 0 ||
            m_sourceFormat.numChannels > kMaxFileChannels || m_sourceFormat.bytesPerSample <= 0)
            throw AudioException("Invalid audio format", 0);
        m_format = format ? *format : m_sourceFormat;
        m_format.numChannels = m_sourceFormat.numChannels;
        unsigned long long frames = m_reader->GetNumberOfFrames();
        if (m_format.sampleRate > 0 && m_reader->SetOutputFormat(m_format)) {
            frames *= static_cast<unsigned>(m_format.sampleRate / m_sourceFormat.sampleRate);
        } else {
            m_format = m_sourceFormat;
            frames = m_reader->GetNumberOfFrames();
        }
        // Samples are handed out as interleaved 32-bit floats: a frame must be exactly that many bytes.
        if (BytesPerFrame(m_format) !=
            static_cast<long long>(m_format.numChannels) * static_cast<long long>(sizeof(float)))
            throw AudioException("Unsupported sample format", 0);
        // Byte counts of the whole sound must fit the 32-bit counters.
        if (frames * static_cast<unsigned long long>(BytesPerFrame(m_format)) > UINT_MAX)
            throw AudioException("Audio file too large", 0);
        m_numFrames = static_cast<unsigned>(frames);
        m_sourceDuration = static_cast<float>(m_numFrames) / static_cast<float>(m_format.sampleRate);
        m_opened = true;
        SetTimeRange(AudioTimeRange{0.0f, m_sourceDuration});
    } catch (...) {
        m_opened = false;
        m_reader->Close();
        throw;
    }
}

bool AudioDataSource_FileCB::IsValid() {
    return m_opened && m_reader->IsValid();
}

bool AudioDataSource_FileCB::IsStreaming() const {
    return m_dataBuffer && m_dataBuffer->IsStreaming();
}

unsigned AudioDataSource_FileCB::bytesPerFrame() const {
    // Never 0: a frame size that 32 bits cannot hold counts as 1, so that no division can fail.
    const long long bytes = BytesPerFrame(m_format);
    return bytes > 0 && bytes <= UINT_MAX ? static_cast<unsigned>(bytes) : 1u;
}

void AudioDataSource_FileCB::SetTimeRange(const AudioTimeRange& range) {
    if (range == m_timeRange)
        return;
    float start = std::isnan(range.start) ? 0.0f : range.start;
    float end = std::isnan(range.end) ? m_sourceDuration : range.end;
    if (start > end)
        std::swap(start, end);
    end = std::clamp(end, 0.0f, m_sourceDuration);
    start = std::clamp(start, 0.0f, end);
    m_timeRange = AudioTimeRange{start, end};

    const double rate = m_format.sampleRate > 0 ? m_format.sampleRate : 0;
    long long frames = static_cast<long long>(rate * (static_cast<double>(end) - start));
    // Never more than the frames from the range's first frame to the end of the sound, so that the range can
    // be fetched whole; and a range that ends at the sound's end keeps its last frames, which the rounding of
    // the duration to a float would otherwise cut.
    const long long first = static_cast<long long>(rate * start);
    const long long tail = std::max(static_cast<long long>(m_numFrames) - first, 0LL);
    frames = end >= m_sourceDuration ? tail : std::clamp(frames, 0LL, tail);
    m_totalSizeInBytes = static_cast<unsigned>(frames * bytesPerFrame());
    if (m_dataBuffer) {
        m_dataBuffer->Clear();
        LoadInitialBuffer();
    }
}

void AudioDataSource_FileCB::SeekToTime(float seconds) {
    if (!m_opened)
        return;
    const float t = std::isnan(seconds) ? 0.0f : std::clamp(seconds, 0.0f, m_sourceDuration);
    m_reader->Seek(
        static_cast<unsigned>(static_cast<long long>(static_cast<double>(m_sourceFormat.sampleRate) * t)));
}

bool AudioDataSource_FileCB::AttachBuffer(RefCountedPtr<IDataIOBuffer> buffer) {
    m_dataBuffer = std::move(buffer);
    return LoadInitialBuffer();
}

ProducerAccess* AudioDataSource_FileCB::GetProducerBuffer() {
    return m_dataBuffer ? m_dataBuffer->GetProducerBuffer() : nullptr;
}

ConsumerAccess* AudioDataSource_FileCB::GetConsumerBuffer() {
    return m_dataBuffer ? m_dataBuffer->GetConsumerBuffer() : nullptr;
}

bool AudioDataSource_FileCB::LoadInitialBuffer() {
    m_bytesFetched = 0;
    m_failedRefills = 0;
    m_dataEnded = false;
    SeekToTime(m_timeRange.start);
    return fillStreamingBuffer();
}

bool AudioDataSource_FileCB::ResetToBeginning() {
    m_hasFinished = false;
    m_bytesToCommit = 0;
    m_bytesPlayed = 0;
    m_timesPlayed = 0; // a reset source plays its loops again
    if (!m_dataBuffer)
        return false;
    if (m_dataBuffer->IsStreaming()) {
        m_dataBuffer->Clear();
        return LoadInitialBuffer();
    }
    // A memory buffer is read by offset: nothing needs fetching again once it is complete.
    m_dataBuffer->ResetRead();
    return m_bytesFetched >= m_totalSizeInBytes || m_dataEnded;
}

bool AudioDataSource_FileCB::fillStreamingBuffer() {
    ProducerAccess* producer = GetProducerBuffer();
    if (!producer)
        return false;
    if (m_dataEnded || m_hasFinished)
        return true;
    if (m_bytesFetched < m_totalSizeInBytes) {
        validStreamingRange range;
        producer->GetWritingRange(range);
        if (range.length == 0 || !range.data)
            return false;
        const unsigned written = WriteAudioSamples(range.data, range.length);
        producer->CommitWrite(static_cast<int>(written));
        m_bytesFetched += written;
        if (written == 0 && range.length >= bytesPerFrame()) {
            // The reader delivered nothing although data is due: after a few passes like this the data has
            // ended, so that the channel finishes instead of waiting for bytes that never come.
            if (++m_failedRefills >= kMaxFailedRefills) {
                m_dataEnded = true;
                return true;
            }
            return false;
        }
        m_failedRefills = 0;
        if (m_bytesFetched < m_totalSizeInBytes)
            return false;
    }
    // The whole range is fetched. A memory buffer is read by offset, so further loops need nothing more.
    if (!m_dataBuffer->IsStreaming())
        return true;
    if (m_timesPlayed.load() >= m_numTimesToPlay - 1u)
        return true;
    // Another loop follows: append the range again right behind this one.
    SeekToTime(m_timeRange.start);
    m_bytesFetched = 0;
    return false;
}

unsigned AudioDataSource_FileCB::WriteAudioSamples(unsigned char* dst, unsigned bytes) {
    const unsigned fetched = m_bytesFetched.load();
    if (bytes == 0 || !dst || !m_opened || fetched >= m_totalSizeInBytes)
        return 0;
    const unsigned frameBytes = bytesPerFrame();
    const unsigned frames = std::min(bytes, m_totalSizeInBytes - fetched) / frameBytes;
    if (frames == 0)
        return 0;
    AudioBuffer<float> out(reinterpret_cast<float*>(dst),
                           static_cast<int>(std::min<unsigned>(frames, INT_MAX)), m_format.numChannels);
    unsigned delivered = frames;
    if (!m_reader->Read(&delivered, &out))
        return 0;
    return std::min(delivered, frames) * frameBytes;
}

unsigned AudioDataSource_FileCB::GetAudioSamples(AudioBuffer<float>& buffer) {
    if (m_hasFinished)
        return 0;
    ConsumerAccess* consumer = GetConsumerBuffer();
    if (!consumer)
        return 0;
    // Read before the range, so that every byte committed before the data ended is seen in the range.
    const bool dataEnded = m_dataEnded.load();
    consumer->CommitRead(static_cast<int>(m_bytesToCommit));
    m_bytesToCommit = 0;

    const unsigned played = m_bytesPlayed.load();
    validStreamingRange range;
    if (m_dataBuffer->IsStreaming())
        consumer->GetReadingRange(range);
    else
        consumer->GetReadingRange(range, played);
    const unsigned frameBytes = bytesPerFrame();
    const unsigned long long wanted =
        static_cast<unsigned long long>(std::max(buffer.numFrames, 0)) * frameBytes;
    // A handout ends at the end of the loop, so that every loop is counted exactly.
    const unsigned remaining = m_totalSizeInBytes > played ? m_totalSizeInBytes - played : 0;
    const unsigned long long available = std::min<unsigned long long>(range.length, remaining);
    const unsigned frames = static_cast<unsigned>(std::min(wanted, available) / frameBytes);
    const unsigned n = frames * frameBytes;

    buffer.WrapData(reinterpret_cast<float*>(range.data), static_cast<int>(frames), m_format.numChannels);
    m_bytesToCommit += n;

    if (n > 0 && played + n < m_totalSizeInBytes) {
        m_bytesPlayed.fetch_add(n);
        return frames;
    }
    if (n == 0 && played < m_totalSizeInBytes) {
        if (dataEnded)
            m_hasFinished = true; // nothing more will arrive
        return 0;
    }
    // This handout completes the loop.
    m_bytesPlayed = 0;
    unsigned times = m_timesPlayed.load() + 1;
    if (times == UINT_MAX)
        times = 0;
    m_timesPlayed = times;
    if (times == m_numTimesToPlay) {
        m_hasFinished = true;
        m_bytesToCommit = 0;
    }
    return frames;
}

double AudioDataSource_FileCB::GetTimePlayed() {
    if (m_format.sampleRate <= 0)
        return 0.0;
    return static_cast<double>(m_bytesPlayed.load()) / bytesPerFrame() / m_format.sampleRate;
}

void AudioDataSource_FileCB::OnAssignedChannel(IAudioEngine* engine, IAudioChannel*) {
    m_assigned = true;
    m_timesPlayed = 0;
    if (!engine)
        return;
    if (!GetConsumerBuffer()) {
        RefCountedPtr<IDataIOBuffer> buffer =
            engine->CreateAudioDataBuffer(RefCountedPtr<IAudioDataSource>(this), m_bufferingType, 0);
        if (!buffer || AttachBuffer(buffer))
            return;
    } else if (ResetToBeginning()) {
        return;
    }
    AudioBGServices* services = engine->GetBGServices();
    if (!services || m_bgServices.load())
        return;     // no refills, or already registered for them
    AddReference(); // dropped by OnAudioBGServicesCompleted
    m_bgServices = services;
    services->AddCallback(this);
}

void AudioDataSource_FileCB::OnUnassignedChannel(IAudioEngine*, IAudioChannel*) {
    m_assigned = false;
    if (AudioBGServices* services = m_bgServices.load())
        services->RemoveCallback(this); // the completion may drop the last reference: nothing after this
}

bool AudioDataSource_FileCB::OnAudioBGServicesUpdate() {
    return fillStreamingBuffer();
}

void AudioDataSource_FileCB::OnAudioBGServicesCompleted() {
    m_bgServices = nullptr;
    ReleaseReference(); // may delete this source
}

} // namespace QXAudio
