/*
 * Passes a channel's blocks to a writer and tracks whether that writer is taking them. Setup opens
 * the writer and Process feeds it, until the end of the source, removal or an abort stops the
 * writing. Once the writer counts as closed, Process reports the outcome. The flags are atomic
 * because the application thread can request an abort while blocks are running.
 */
#include "AudioEngineMix/Source/audio_processors/AP_Writer.h"

namespace QXAudio {

AP_Writer::AP_Writer(const QXString<char>& fileName, bool closeOnFinish, RefCountedPtr<IAudioWriter> writer)
    : m_writer(std::move(writer)), m_fileName(fileName), m_closeOnFinish(closeOnFinish) {}

int AP_Writer::Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) {
    // A Setup during writing leaves both the open writer and `out` as they are.
    if (m_writing.load(std::memory_order_acquire))
        return 0;
    out.numChannels = setup.numChannels;
    out.sampleRate = setup.sampleRate;
    m_writing.store(m_writer->Setup(m_fileName, setup.sampleRate, setup.numChannels),
                    std::memory_order_release);
    return 0;
}

void AP_Writer::DataSourceFinished(bool) {
    if (m_writing.load(std::memory_order_acquire) && m_closeOnFinish) {
        m_writer->Close();
        m_writing.store(false, std::memory_order_release);
    }
}

void AP_Writer::OnRemoved() {
    if (m_writing.load(std::memory_order_acquire)) {
        m_writer->Close();
        m_writing.store(false, std::memory_order_release);
    }
}

void AP_Writer::EnableProcessing(bool enable) {
    if (m_writer->IsClosed())
        m_enabled.store(enable, std::memory_order_release);
    else
        m_writer->Close();
}

int AP_Writer::Process(AudioProcessData& data) {
    if (!m_enabled.load(std::memory_order_acquire))
        return 0;
    if (m_writing.load(std::memory_order_acquire)) {
        if (m_abortRequested.load(std::memory_order_acquire)) {
            if (!m_writer->HasBeenAborted()) {
                m_writer->Abort();
                // With the flag cleared, later blocks go past this branch to the check for a
                // closed writer.
                m_writing.store(false, std::memory_order_release);
            }
        } else if (data.buffer) {
            m_writer->WriteSamples(*data.buffer, data.buffer->numFrames);
        }
        return 0;
    }
    if (m_writer->IsClosed()) {
        // Disabling makes the next Process return at its first check, so the result is pushed
        // once, not with every block.
        EnableProcessing(false);
        if (data.dataOut) {
            data.dataOut->data.push_back(1.0f);
            data.dataOut->data.push_back(m_abortRequested.load(std::memory_order_acquire) ? 2.0f : 1.0f);
        }
    }
    return 0;
}

} // namespace QXAudio
