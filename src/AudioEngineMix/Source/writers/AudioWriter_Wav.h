// QXAudio::AudioWriter_Wav: writes 16-bit PCM WAV files. The render thread only copies float samples into a
// ring buffer; the engine's background thread converts and writes them to a temporary file next to the final
// one, and when the writing ends the header gets its sizes and the temporary file is renamed over the final
// name (an aborted writing deletes only the temporary file, so an earlier recording survives).
//
// Names come from scripts: only their last component is used, inside the recording directory set at start-up
// (SetRecordingDirectory), so a file never lands anywhere else.
#pragma once

#include <atomic>
#include <mutex>

#include "AudioEngineMix/Source/core/AudioBGServices.h"
#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/utils/IDataIOBuffer.h"
#include "AudioEngineMix/Source/writers/IAudioWriter.h"

namespace QXAudio {

class AudioWriter_Wav : public IAudioWriter, public IAudioBGServicesCallback {
public:
    static constexpr int kHeaderBytes = 44;
    static constexpr size_t kMaxNameBytes = 255;

    explicit AudioWriter_Wav(AudioBGServices* services);
    ~AudioWriter_Wav() override;

    AudioWriter_Wav(const AudioWriter_Wav&) = delete;
    AudioWriter_Wav& operator=(const AudioWriter_Wav&) = delete;

    // The folder every recording is written to (empty: none, Setup fails).
    static void SetRecordingDirectory(const QXString<char>& directory);
    static QXString<char> GetRecordingDirectory();
    // The file a recording named `name` goes to: the recording directory and the name's last component
    // ("a/b/take2.mp3" gives "take2.mp3"), ".wav" added when it has no extension. False for an empty, "." or
    // ".." component, control characters, a component over 255 bytes, or no recording directory.
    static bool RecordingPath(const QXString<char>& name, QXString<char>& path);

    // Completes an open file first (it stays under its temporary name). False for a bad name, rate or
    // channel count, a temporary file that cannot be opened, or a writer whose services let it go.
    bool Setup(const QXString<char>& name, int sampleRate, int numChannels) override;
    bool WriteSamples(const AudioBuffer<float>& buffer, int numFrames) override;
    bool IsClosed() override { return m_closed.load(std::memory_order_acquire); }
    bool HasBeenAborted() override { return m_aborted.load(std::memory_order_acquire); }
    void Abort() override { m_aborted.store(true, std::memory_order_release); }
    void Close() override;

    bool OnAudioBGServicesUpdate() override;
    void OnAudioBGServicesCompleted() override;

    const QXString<char>& GetFileName() const noexcept { return m_fileName; }
    const QXString<char>& GetTempFileName() const noexcept { return m_tempFileName; }

    // One float sample as a 16-bit PCM sample (clamped, truncated toward zero; NaN gives 0).
    static int16_t ConvertSample(float x);

private:
    // With m_fileMutex held.
    void drain();
    void close();

    RefCountedPtr<IDataIOBuffer> m_ioBuffer;
    unsigned m_bufferBytes = 0;
    std::atomic<AudioBGServices*> m_bgServices;
    AudioFormat m_format{22050, 2, 1, false, false};
    std::atomic<long long> m_totalBytes{0};
    QXString<char> m_fileName;
    QXString<char> m_tempFileName;
    int m_fd = -1;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_closed{true};
    bool m_registered = false;
    std::recursive_mutex m_fileMutex; // the file, the ring's consumer side, the names
};

} // namespace QXAudio
