// Helpers of the channel and mixer tests: an engine that answers what a
// channel asks of it, a processor that delivers one result per block (or throws), and a started mixer.
#pragma once

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/DspProcessor.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/VectorSource.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"

namespace audiotest {

class ChannelEngine : public QXAudio::IAudioEngine {
public:
    QXAudio::RefCountedPtr<QXAudio::IDataIOBuffer> CreateAudioDataBuffer(QXAudio::DataSourceLocation,
                                                                         unsigned) override {
        return nullptr;
    }
    QXAudio::RefCountedPtr<QXAudio::IDataIOBuffer>
    CreateAudioDataBuffer(const QXAudio::RefCountedPtr<QXAudio::IAudioDataSource>&,
                          QXAudio::DataSourceLocation, unsigned) override {
        return nullptr;
    }
    QXAudio::AudioBGServices* GetBGServices() override { return nullptr; }
    int GetMaxFramesPerBufferRequest() override { return 512; }
    bool startRecording(QXAudio::RefCountedPtr<QXAudio::IAudioDataSource_InputDevce>) override {
        return true;
    }
    void stopRecording(QXAudio::RefCountedPtr<QXAudio::IAudioDataSource_InputDevce>) override {}
};

// Appends the number of its block (1, 2, ...) as its result; throws from Process when told to.
class BlockCounter : public QXAudio::AudioProcessor {
public:
    QXString<char> GetName() override { return "BlockCounter"; }
    bool IsStereoOut() override { return false; }
    int Setup(const QXAudio::AudioProcessorSetupData& setup,
              QXAudio::AudioProcessorOutputConfig& out) override {
        out = {setup.numChannels, setup.sampleRate, 1, 1};
        return 0;
    }
    void DataSourceFinished(bool) override {}
    bool HasFinishedProcessing() override { return true; }
    void ProcessingFinished() override {}
    void OnRemoved() override {}
    bool HasDataOut() const override { return true; }
    int GetNumInputFramesToOutput(int frames) override { return frames; }
    int Process(QXAudio::AudioProcessData& data) override {
        if (throws)
            throw std::runtime_error("stage failed");
        ++blocks;
        if (data.dataOut)
            data.dataOut->data.push_back(static_cast<float>(blocks));
        return 0;
    }
    void EnableProcessing(bool) override {}
    bool IsEnabled() override { return true; }

    int blocks = 0;
    bool throws = false;
};

inline QXAudio::AudioFormat stereoFloat48k() {
    return QXAudio::AudioFormat{48000, 4, 2, true, true};
}

// A mixer of `streams` slots for a 48 kHz stereo device of 512-frame buffers, mixing at the device rate,
// started.
inline std::unique_ptr<QXAudio::DspProcessor> startedMixer(int streams = 4) {
    auto mixer = std::make_unique<QXAudio::DspProcessor>(streams, stereoFloat48k(), 512);
    mixer->SetMixerFormat(stereoFloat48k());
    mixer->Start();
    return mixer;
}

// A channel of `mixer`'s pool.
inline QXAudio::RefCountedPtr<QXAudio::AudioChannel> makeChannel(QXAudio::DspProcessor* mixer, unsigned id) {
    return QXAudio::RefCountedPtr<QXAudio::AudioChannel>(
        new QXAudio::AudioChannel(nullptr, stereoFloat48k(), id, id, mixer));
}

inline std::vector<float> constantSamples(size_t frames, int channels, float value) {
    return std::vector<float>(frames * channels, value);
}

// Releases every command the mixer handed back; how many there were.
inline int drainNotifications(QXAudio::DspProcessor& mixer) {
    int count = 0;
    QXAudio::RefCountedPtr<QXAudio::DspCommand> command;
    while (mixer.GetNextNotificaton(command))
        ++count;
    return count;
}

inline std::vector<float> readFloats(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 4);
    memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

} // namespace audiotest
