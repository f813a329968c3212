/*
 * Turns float samples from a playing channel into a 16-bit PCM file, with a ring between the two
 * threads involved. Setup opens the temporary file, writes a header whose two sizes are still 0,
 * and registers the writer with the background services. WriteSamples then fills the ring, and
 * each services update drains it to the file. Completion drains the rest, fills in the sizes and
 * renames the file, or deletes it after an abort. m_fileMutex covers the file work, while
 * WriteSamples checks the atomic flags without taking it.
 */
#include "AudioEngineMix/Source/writers/AudioWriter_Wav.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/utils/AudioDataIOBuffer.h"

namespace QXAudio {

namespace {
std::mutex g_recordingDirectoryMutex;
std::string g_recordingDirectory;

constexpr int kWavMaxChannels = 64;
constexpr int kWavMaxRate = 768000;

// Shifting puts the lowest byte first whatever the byte order of the machine: 44100 (0xAC44) in 4
// bytes gives 44 AC 00 00.
void putLittleEndian(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes all of `bytes` (a short write is retried); false on an error.
bool wavWriteAll(int fd, const unsigned char* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t written = ::write(fd, data, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as an error too, so the loop cannot spin without progress.
        if (written <= 0)
            return false;
        data += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

// pwrite leaves the file position alone, so a size can be filled in without seeking.
void wavPatchSize(int fd, off_t offset, uint32_t value) {
    unsigned char bytes[4];
    putLittleEndian(bytes, value, 4);
    while (::pwrite(fd, bytes, 4, offset) < 0 && errno == EINTR) {
    }
}
} // namespace

AudioWriter_Wav::AudioWriter_Wav(AudioBGServices* services) : m_bgServices(services) {}

// Only frees the descriptor. Sizes and the rename belong to OnAudioBGServicesCompleted, and the
// reference taken in Setup keeps a registered writer alive until then.
AudioWriter_Wav::~AudioWriter_Wav() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void AudioWriter_Wav::SetRecordingDirectory(const QXString<char>& directory) {
    std::lock_guard<std::mutex> hold(g_recordingDirectoryMutex);
    g_recordingDirectory.assign(directory.c_str(), directory.length());
}

QXString<char> AudioWriter_Wav::GetRecordingDirectory() {
    std::lock_guard<std::mutex> hold(g_recordingDirectoryMutex);
    return QXString<char>(g_recordingDirectory.c_str());
}

bool AudioWriter_Wav::RecordingPath(const QXString<char>& name, QXString<char>& path) {
    const std::string full(name.c_str(), name.length());
    // Both kinds of slash separate, and a name that ends in one leaves an empty component, which
    // is refused below.
    const size_t slash = full.find_last_of("/\\");
    std::string component = slash == std::string::npos ? full : full.substr(slash + 1);
    if (component.empty() || component == "." || component == ".." || component.size() > kMaxNameBytes)
        return false;
    // Unsigned, so that the bytes of UTF-8 letters (0x80 and up) pass; as negative chars they
    // would look like control characters.
    for (unsigned char c : component)
        if (c < 0x20 || c == 0x7f)
            return false;
    // A dot anywhere counts as an extension: "take" becomes "take.wav", but "take.2" stays as it
    // is.
    if (component.find('.') == std::string::npos)
        component += ".wav";
    std::string directory;
    {
        std::lock_guard<std::mutex> hold(g_recordingDirectoryMutex);
        directory = g_recordingDirectory;
    }
    if (directory.empty())
        return false;
    if (directory.back() != '/')
        directory += '/';
    path = QXString<char>((directory + component).c_str());
    return true;
}

int16_t AudioWriter_Wav::ConvertSample(float x) {
    // NaN fails every comparison below and would reach the integer cast, whose result is then
    // undefined.
    if (std::isnan(x))
        return 0;
    if (x < -1.0f)
        return -32768;
    if (x > 1.0f)
        return 32767;
    // Each sign has its own scale so that both ends of the 16-bit range are reached: -0.5 gives
    // -16384, 0.5 gives 16383 (from 16383.5), and -1 gives -32768.
    if (x < 0.0f)
        return static_cast<int16_t>(-static_cast<int>(std::trunc(-x * 32768.0f)));
    return static_cast<int16_t>(std::trunc(x * 32767.0f));
}

bool AudioWriter_Wav::Setup(const QXString<char>& name, int sampleRate, int numChannels) {
    bool registerNow = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_fileMutex);
        close(); // a file still open is completed under its temporary name
        QXString<char> path;
        if (!RecordingPath(name, path) || sampleRate <= 0 || sampleRate > kWavMaxRate || numChannels < 1 ||
            numChannels > kWavMaxChannels || !m_bgServices.load(std::memory_order_acquire)) {
            m_closed.store(true, std::memory_order_release);
            return false;
        }
        m_format = AudioFormat{sampleRate, 4, numChannels, true, true};
        m_fileName = path;
        m_tempFileName = path + "~";
        // The final file is left alone until the writing completes; the temporary one is never a link.
        m_fd = ::open(m_tempFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            m_closed.store(true, std::memory_order_release);
            return false;
        }
        // Two seconds of input.
        const int32_t product = static_cast<int32_t>(BytesPerFrame(m_format)) * sampleRate * 2000;
        const unsigned bytes =
            static_cast<unsigned>(static_cast<double>(static_cast<float>(product) / 1000.0f) + 0.5);
        // A ring from an earlier Setup is used again when it is large enough.
        if (m_bufferBytes < bytes || !m_ioBuffer) {
            m_ioBuffer = AudioDataIOBuffer::Create(true, bytes);
            m_bufferBytes = m_ioBuffer ? bytes : 0;
        }
        if (!m_ioBuffer) {
            ::close(m_fd);
            // Marks the descriptor as gone, so that neither close() nor the destructor closes the
            // number again.
            m_fd = -1;
            ::unlink(m_tempFileName.c_str());
            m_closed.store(true, std::memory_order_release);
            return false;
        }
        m_ioBuffer->Clear();
        m_totalBytes.store(0, std::memory_order_relaxed);

        // The sizes at offsets 4 and 40 stay 0 until close() knows them. For stereo at 44100 the
        // byte rate is 44100 * 2 * 2 = 176400 and a frame takes 4 bytes, since the file holds
        // 16-bit samples and not the ring's floats.
        unsigned char header[kHeaderBytes] = {};
        memcpy(header, "RIFF", 4);
        memcpy(header + 8, "WAVE", 4);
        memcpy(header + 12, "fmt ", 4);
        putLittleEndian(header + 16, 16, 4);
        putLittleEndian(header + 20, 1, 2);
        putLittleEndian(header + 22, static_cast<uint32_t>(numChannels), 2);
        putLittleEndian(header + 24, static_cast<uint32_t>(sampleRate), 4);
        putLittleEndian(header + 28, static_cast<uint32_t>(sampleRate) * numChannels * 2, 4);
        putLittleEndian(header + 32, static_cast<uint32_t>(numChannels) * 2, 2);
        putLittleEndian(header + 34, 16, 2);
        memcpy(header + 36, "data", 4);
        wavWriteAll(m_fd, header, sizeof header);

        m_aborted.store(false, std::memory_order_release);
        // A second Setup before completion finds the writer registered and must not add another
        // callback or reference, because completion releases just one.
        registerNow = !m_registered;
        m_registered = true;
        // Opened last: a render thread that sees false here also sees the ring and format set
        // above.
        m_closed.store(false, std::memory_order_release);
    }
    if (registerNow) {
        AddReference(); // held by the background services until the writing completes
        m_bgServices.load(std::memory_order_acquire)->AddCallback(this);
    }
    return true;
}

bool AudioWriter_Wav::WriteSamples(const AudioBuffer<float>& buffer, int numFrames) {
    // A stopped writer drops the samples but answers true, so the caller does not take them for
    // lost.
    if (m_aborted.load(std::memory_order_acquire) || m_closed.load(std::memory_order_acquire))
        return true;
    ProducerAccess* producer = m_ioBuffer ? m_ioBuffer->GetProducerBuffer() : nullptr;
    if (!producer || !buffer.data)
        return false;
    const long long frames = std::clamp<long long>(numFrames, 0, std::max(buffer.capacityFrames, 0));
    const long long bytes = frames * BytesPerFrame(m_format);
    validStreamingRange range;
    producer->GetWritingRange(range);
    // A block goes in whole or not at all, so a full ring never leaves part of a frame behind.
    if (range.length >= bytes) {
        memcpy(range.data, buffer.data, static_cast<size_t>(bytes));
        producer->CommitWrite(static_cast<int>(bytes));
        // Counts float bytes, twice what the file will hold; close() halves it.
        m_totalBytes.fetch_add(bytes, std::memory_order_relaxed);
        return true;
    }
    AudioErrorHandler::Report(
        "AudioWriter_Wav::AddSamples has insufficient space to buffer incoming audio data. "
        "Increase the streaming buffer size.",
        -1);
    return false;
}

void AudioWriter_Wav::drain() {
    if (m_fd < 0 || !m_ioBuffer)
        return;
    ConsumerAccess* consumer = m_ioBuffer->GetConsumerBuffer();
    if (!consumer)
        return;
    validStreamingRange range;
    consumer->GetReadingRange(range);
    const size_t samples = range.length / 4;
    int16_t converted[2048];
    for (size_t done = 0; done < samples;) {
        // Converts at most 2048 samples at a time: 5000 go out as 2048, 2048 and 904.
        const size_t count = std::min(samples - done, sizeof converted / sizeof converted[0]);
        unsigned char bytes[sizeof converted];
        for (size_t i = 0; i < count; ++i) {
            float x;
            // Copied by memcpy because the ring hands out plain bytes, not floats.
            memcpy(&x, range.data + (done + i) * 4, 4);
            putLittleEndian(bytes + 2 * i, static_cast<uint16_t>(ConvertSample(x)), 2);
        }
        wavWriteAll(m_fd, bytes, count * 2);
        done += count;
    }
    // Only now may the producer reuse the space; committing earlier would let it overwrite samples
    // still being converted.
    consumer->CommitRead(static_cast<int>(range.length));
}

void AudioWriter_Wav::close() {
    if (m_fd < 0)
        return;
    drain();
    const uint32_t dataSize = static_cast<uint32_t>(m_totalBytes.load(std::memory_order_relaxed) / 2);
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36. With
    // 8000 float bytes taken, the data size is 4000 and this field 4036.
    wavPatchSize(m_fd, 4, dataSize + 36);
    wavPatchSize(m_fd, 40, dataSize);
    ::close(m_fd);
    m_fd = -1;
}

void AudioWriter_Wav::Close() {
    // The pointer is null once the writing has completed, so a late Close does nothing.
    if (AudioBGServices* services = m_bgServices.load(std::memory_order_acquire))
        services->RemoveCallback(this); // completes now, or at the end of the running pass
}

bool AudioWriter_Wav::OnAudioBGServicesUpdate() {
    bool closeNow = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_fileMutex);
        // Abort only sets a flag; this pass acts on it. Close is called after the lock is
        // released, because it goes into the services.
        if (m_fd >= 0 && m_aborted.load(std::memory_order_acquire))
            closeNow = true;
        else
            drain();
    }
    if (closeNow)
        Close();
    return false;
}

// The inner block ends before the reference is released, since that may destroy the mutex, which
// must not be held then.
void AudioWriter_Wav::OnAudioBGServicesCompleted() {
    {
        std::lock_guard<std::recursive_mutex> hold(m_fileMutex);
        if (m_aborted.load(std::memory_order_acquire)) {
            if (m_fd >= 0) {
                ::close(m_fd);
                m_fd = -1;
            }
            if (!m_tempFileName.empty())
                ::unlink(m_tempFileName.c_str());
        } else if (m_fd >= 0) {
            // Sizes come before the rename, so the final name never shows a header that still has
            // zero sizes.
            close();
            ::rename(m_tempFileName.c_str(), m_fileName.c_str()); // replaces an earlier file in one step
        }
        // From here Setup fails and Close does nothing: a writer serves one registration.
        m_bgServices.store(nullptr, std::memory_order_release);
        m_registered = false;
        m_closed.store(true, std::memory_order_release);
    }
    ReleaseReference(); // may delete this: the last statement
}

} // namespace QXAudio
