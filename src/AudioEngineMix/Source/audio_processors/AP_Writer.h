// QXAudio::AP_Writer: a processor that hands every block of its channel to a writer (a WAV file) and, once
// the writer is closed, reports the pair (1.0, 1.0 done / 1.0, 2.0 aborted) as its result and turns itself
// off. The samples are never changed.
#pragma once

#include <atomic>

#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "AudioEngineMix/Source/writers/IAudioWriter.h"

namespace QXAudio {

class AP_Writer : public AudioProcessor {
public:
    AP_Writer(const QXString<char>& fileName, bool closeOnFinish, RefCountedPtr<IAudioWriter> writer);

    QXString<char> GetName() override { return "Writer"; }
    bool IsStereoOut() override { return false; }
    // Opens the writer unless it is already writing.
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override;
    void DataSourceFinished(bool stopRequested) override;
    bool HasFinishedProcessing() override { return m_writer->IsClosed(); }
    void ProcessingFinished() override {}
    void OnRemoved() override;
    bool HasDataOut() const override { return true; }
    int GetNumInputFramesToOutput(int frames) override { return frames; }
    int Process(AudioProcessData& data) override;
    // While the writer is open, closes it and changes nothing else; otherwise sets the flag.
    void EnableProcessing(bool enable) override;
    bool IsEnabled() override { return m_enabled.load(std::memory_order_acquire); }

    // Application thread: the next block aborts the writing.
    void AbortWriting() { m_abortRequested.store(true, std::memory_order_release); }
    bool IsWriting() const noexcept { return m_writing.load(std::memory_order_acquire); }

private:
    RefCountedPtr<IAudioWriter> m_writer;
    QXString<char> m_fileName;
    std::atomic<bool> m_enabled{true};
    bool m_closeOnFinish;
    std::atomic<bool> m_writing{false};
    std::atomic<bool> m_abortRequested{false};
};

} // namespace QXAudio
