// What tests of audio tracks share: a channel whose clock and end the test sets, the engine over the silent
// backend that makes such channels (and one whose channels tell whether they sound), the runtime host the
// tracks reach it through, and the files of a spoken line (sound, timed words and phonemes) made once by the
// test script.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AudioEngineMix/Source/backends/AudioBackend_NULL.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace audiotrackworld {

using namespace QXAudio;

// A channel whose clock and end the test sets.
class TestChannel : public AudioChannel {
public:
    using AudioChannel::AudioChannel;
    double GetTimePlayed() override { return m_time; }
    bool IsPlaying() const override { return !m_ended && !m_paused; }
    bool IsPaused() const override { return m_paused; }
    void Pause() override { m_paused = true; }
    void Resume() override { m_paused = false; }
    double m_time = 0.0;
    bool m_ended = false;
    bool m_paused = false;
};

// The engine over the silent backend, not started, with test channels.
class TestEngine : public QXAudioEngine {
public:
    TestEngine() {
        RefCountedPtr<IAudioBackend> backend(new AudioBackend_NULL());
        Initialize(backend, AudioEngineConfiguration{});
    }
    ~TestEngine() override { Shutdown(); }
    TestChannel* channel(int id) { return static_cast<TestChannel*>(GetAudioChannel(id)); }

protected:
    RefCountedPtr<IAudioChannel> createChannel(unsigned id) override {
        return new TestChannel(GetResamplerCache(), GetMixFormat(), id, id, GetDspProcessor());
    }
};

// A test channel that sounds from the play that assigned it until it is stopped, unless paused.
class SoundingChannel : public TestChannel {
public:
    using TestChannel::TestChannel;
    bool assignAndPlay(IAudioEngine* engine, const RefCountedPtr<IAudioDataSource>& source,
                       ChannelParameters* parameters) override {
        m_assigned = true;
        m_ended = false;
        m_paused = false;
        return TestChannel::assignAndPlay(engine, source, parameters);
    }
    void Stop() override {
        m_ended = true;
        TestChannel::Stop();
    }
    bool sounding() const { return m_assigned && IsPlaying(); }
    bool m_assigned = false;
};

// The engine over the silent backend, not started, with channels that tell whether they sound.
class SoundingEngine : public QXAudioEngine {
public:
    SoundingEngine() {
        RefCountedPtr<IAudioBackend> backend(new AudioBackend_NULL());
        Initialize(backend, AudioEngineConfiguration{});
    }
    ~SoundingEngine() override { Shutdown(); }
    SoundingChannel* channel(int id) { return static_cast<SoundingChannel*>(GetAudioChannel(id)); }
    // The ids of the channels that sound.
    std::vector<int> sounding() {
        std::vector<int> ids;
        for (int i = 0; i < GetNumberOfAudioChannels(); ++i)
            if (channel(i)->sounding())
                ids.push_back(i);
        return ids;
    }

protected:
    RefCountedPtr<IAudioChannel> createChannel(unsigned id) override {
        return new SoundingChannel(GetResamplerCache(), GetMixFormat(), id, id, GetDspProcessor());
    }
};

// The runtime as tracks see it: the engine, and script calls answered with `m_answer`.
class TrackHost : public NodeRuntimeHost {
public:
    explicit TrackHost(QXAudioEngine* engine) : m_engine(engine) { NodeRuntimeHost::install(this); }
    ~TrackHost() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& args,
                          bool) override {
        m_calls.emplace_back(*name, args.size() > 1 ? args[1].toInt32() : -1);
        return m_answer;
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    QXAudioEngine* GetAudioEngine() override { return m_engine; }

    QXAudioEngine* m_engine;
    IVariant m_answer;
    std::vector<std::pair<std::string, int>> m_calls;
};

// The files of the spoken line, made once by the test script.
inline const std::string& speechFolder() {
    static testsupport::ScopedTempDir* dir = [] {
        auto* d = new testsupport::ScopedTempDir();
        testsupport::runProgram({"/usr/bin/python3",
                                 testsupport::dataPath("AppFramework/Framework/speech_files.py"), d->path(),
                                 "line", "1.2"});
        return d;
    }();
    static const std::string path = dir->path();
    return path;
}

} // namespace audiotrackworld
