// Audio-track nodes. IAudioTrackBase is the playback interface that timelines, sequences, the pause visitor
// and the script bindings use, and the keeper of the detached tracks: tracks that go on playing after their
// node was deactivated, which the runtime updates once a frame and stops with their scene. IAudioTrack2 plays
// one sound file (".pcm" or ".ops") on a channel of the audio engine and, for speech, follows its timed words
// (".tms") and phonemes (".pho"): each frame it publishes the word being spoken and the mouth position of
// the phoneme at the channel's time played, switching the speaking actor's mouth. When the sound ends it
// reports "Completed" and "Finished" and tells its parent the task finished. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Timelines/LWVAudio.h"
#include "AppFramework/Framework/Timelines/PhonemeTrack.h"
#include "AppFramework/Framework/Timelines/SpeechInfo.h"
#include "AppFramework/Framework/Timelines/WordTrack.h"
#include "AudioEngineMix/Source/core/IAudioChannel.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"
#include "Utils/Threads/MNotificationSender.h"

class ISceneGraph;
class IUpdateContext;
class MGroup;
namespace QXAudio {
class QXAudioEngine;
}

// The message of the detached-track notifier: "AudioFinished" with the track that finished.
class AudioFinishedMsg : public INotificationMsg {
public:
    AudioFinishedMsg(const INotificationReason& reason, ANotificationSender& sender, void* track)
        : INotificationMsg(reason, sender), m_track(track) {}
    void* track() const noexcept { return m_track; }

private:
    void* m_track;
};

class IAudioTrackBase : public ISceneGNode {
public:
    enum tPlayStatus : int32_t { kWaiting = 0, kPlaying = 1, kFinished = 2 };

    // A detached track (owned), the scene it belongs to (may be null) and whether the list paused it.
    struct DynAudioData {
        DynAudioData(IAudioTrackBase* track, FileBase* scene);
        IAudioTrackBase* m_track;
        ISceneGraph* m_scene;
        bool m_pausedByList = false;
    };
    // The notifier of finished tracks, a notification sender under its own mutex.
    using AudioNotifier = MTNotificationSender;

    explicit IAudioTrackBase(const char* name = nullptr);
    IAudioTrackBase(const IAudioTrackBase& other) = default;
    IAudioTrackBase& operator=(const IAudioTrackBase&) = delete;

    virtual bool Play(unsigned int from) = 0;
    virtual void StopPlaying() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SetVolume(int volume) = 0;
    virtual void SetPan(int pan) = 0;
    virtual void SetFrequency(int frequency) = 0;
    virtual void SetStartingTime(int ms) = 0;
    virtual void SetEndingTime(int ms) = 0;
    virtual int GetVolume() const = 0;
    virtual int GetPan() const = 0;
    virtual int GetFrequency() const = 0;
    virtual int GetStartingTime() const = 0;
    virtual int GetEndingTime() const = 0;
    virtual uint32_t GetLength() const = 0;
    virtual tPlayStatus GetPlayStatus() const = 0;
    virtual bool IsAssignedToPlayer() const = 0;
    virtual uint32_t GetMouthPos() const = 0;
    virtual QXString<char> GetViseme() const = 0;
    virtual QXString<char> GetWordSpoken() const = 0;

    // Once a frame: the engine's update, then every detached track (paused and resumed with its scene);
    // tracks without a channel are finished, announced and deleted.
    static void UpdateAudioTracks(const IUpdateContext& ctx);
    // With a null scene: stops a microphone recording and deletes every detached track; otherwise deletes
    // the detached tracks of that scene and those without a scene.
    static void StopAudioTracks(ISceneGraph* scene);
    // Tells the notifier's listeners "AudioFinished" with the track.
    static void sendNotification(void* track);
    static AudioNotifier& theNotifier();
    static const QXString<char>* GetAudioFinishedReason();
    static std::list<DynAudioData>& dynTrackList();
};

class IAudioTrack2 : public IAudioTrackBase {
public:
    enum Flags : uint32_t {
        kFullSpeechInfo = 0x1,
        kHasPhonemes = 0x10,
        kHasWords = 0x20,
        kPcmSound = 0x100,
        kOpusSound = 0x200,
        kDoNotCut = 0x2000,
        kLoop = 0x10000,
        kHasSpeechInfo = 0x1000000,
    };
    static constexpr uint32_t kSettableFlags = 0xFFFF000;
    // Deactivated within this many ms of its end, a playing track finishes detached.
    static constexpr int kKeepPlayingMs = 200;
    static constexpr tSceneNodeType kTrackType = 20;

    struct OpusProps_t {
        int32_t bitrate = 16000;
        int32_t sampleRate = 48000;
        int32_t complexity = 10;
        int32_t bandwidth = 1105;
        int32_t signal = -1000;
        int32_t application = 2049;
        int32_t framesize = 5004;
        bool vbr = false;
    };

    explicit IAudioTrack2(const char* name = nullptr);
    // All settings, the file, a deep copy of the speech settings, the words and phonemes and the published
    // values; no channel and no data source.
    IAudioTrack2(const IAudioTrack2& other);
    IAudioTrack2& operator=(const IAudioTrack2&) = delete;
    // Stops the sound.
    ~IAudioTrack2() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IAudioTrack2()); }
    ISceneGNode* Clone() const override { return new IAudioTrack2(*this); }

    // Scene-node operations.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) override;
    void RegisterSharedResources(FileBase& fb) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    uint32_t GetTotalTime() const override { return m_length + 100; }
    bool Validate() override { return true; }
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;

    // Playback.
    bool Play(unsigned int from) override;
    void StopPlaying() override;
    void Pause() override;
    void Resume() override;
    void SetVolume(int volume) override;
    void SetPan(int pan) override;
    void SetFrequency(int frequency) override;
    void SetStartingTime(int ms) override;
    void SetEndingTime(int ms) override;
    int GetVolume() const override { return m_volume; }
    int GetPan() const override { return m_pan; }
    int GetFrequency() const override { return m_frequency; }
    int GetStartingTime() const override { return m_startingTime; }
    int GetEndingTime() const override { return m_endingTime; }
    uint32_t GetLength() const override { return m_length; }
    int GetSilenceStartingTime() const { return m_silenceStartingTime; }
    int GetSilenceEndingTime() const { return m_silenceEndingTime; }
    void SetSilenceStartingTime(int ms);
    void SetSilenceEndingTime(int ms);
    // Plays the part [from, to) ms of the sound on a detached clone (to -1: to the ending time).
    virtual void playChunk(unsigned int from, unsigned int to);
    tPlayStatus GetPlayStatus() const override { return m_playStatus; }
    bool IsAssignedToPlayer() const override { return m_channel.get() != nullptr; }
    void SetActor(MGroup* actor) { m_actor = actor; }
    MGroup* GetActor() const { return m_actor; }

    // Flags and file.
    void ClearFlags(uint32_t mask) { m_flags &= ~mask; }
    void OrFlags(uint32_t mask) { m_flags |= mask; }
    uint32_t getFlags() const { return m_flags; }
    // Replaces the bits 12 to 27 only.
    void setFlags(const uint32_t& flags) { m_flags = (m_flags & ~kSettableFlags) | (flags & kSettableFlags); }
    uint32_t Version() const { return m_fileRef.revision; }
    void SetFile(const QXString<char>& nameWithoutExtension, uint32_t revision);
    QXString<char> GetCacheName() override { return m_fileRef.GetCacheName(); }
    QXString<char> GetActualFileName() const { return m_fileRef.GetActualFileName(); }
    void SetLength(uint32_t ms) { m_length = ms; }
    bool IsOpusEncoded() const { return (m_flags & kOpusSound) != 0; }

    // Speech.
    uint32_t GetCurrentPhoneme();
    int GetNumTimedPhonemes();
    bool GetTimedPhonemeAtTime(unsigned int ms, QXAudio::TimedLong& out);
    bool GetTimedPhoneme(int index, QXAudio::TimedLong& out);
    bool GetTimedWordAtTime(unsigned int ms, QXAudio::TimedString& out, unsigned int& index);
    bool GetTimedWord(int index, QXAudio::TimedString& out);
    int GetNumTimedWords();
    uint32_t GetMouthPos() const override { return m_mouthPos; }
    QXString<char> GetViseme() const override { return m_viseme; }
    QXString<char> GetWordSpoken() const override { return m_wordSpoken; }
    const QXString<char>* getActorNode() const;
    void setActorNode(const QXString<char>* const& name);
    const QXString<char>* getMouthNode() const;
    void setMouthNode(const QXString<char>* const& name);
    SpeechInfo* GetSpeechInfo() const { return m_speechInfo.get(); }

    // Loading and the per-frame steps.
    bool load();
    void loadWordsAndPhonemes();
    void updatePhoneme(unsigned int code);
    void updateWordSpoken();
    void reportWordsToEnd();
    MGroup* getActor();
    void setPlayStatus(tPlayStatus status);
    void sendFinished();
    int computeDuration() const;
    int OnPlayNotification(int reason, QXAudio::IAudioChannel* channel);

    // Opus encoder settings.
    void GetOpusProps(OpusProps_t& out) const { out = m_opusProps; }
    uint32_t GetOpusStreamSize() const { return m_opusStreamSize; }

    const QXString<char>& GetPlayNotificationDelegate() const { return m_playNotificationDelegate; }
    void SetPlayNotificationDelegate(const QXString<char>& name) { m_playNotificationDelegate = name; }
    int GetAudioGroup() const { return m_audioGroup; }
    QXAudio::IAudioChannel* GetChannel() const { return m_channel.get(); }
    QXAudio::IAudioDataSource* GetDataSource() const { return m_dataSource.get(); }

private:
    void startPlaying();
    void applyTimeRange();
    void clearSpeechState();
    // The track's four files: sound (".ops" when Opus, else ".pcm"), phonemes, words.
    FileVer fileVer(const char* extension) const;
    FileVer soundFile() const;
    static QXAudio::QXAudioEngine* engine();
    // The scene or asset bag of the track: its tree's, else the one a detached track keeps a link to.
    FileBase* owningFile();

    QXAudio::RefCountedPtr<QXAudio::IAudioChannel> m_channel;
    QXAudio::RefCountedPtr<QXAudio::IAudioDataSource> m_dataSource;
    FileReference m_fileRef;
    MGroup* m_actor = nullptr;
    std::unique_ptr<SpeechInfo> m_speechInfo;
    uint32_t m_length = 0;
    uint32_t m_flags = 0;
    tPlayStatus m_playStatus = kWaiting;
    int32_t m_volume = 100;
    int32_t m_pan = 0;
    int32_t m_frequency = 0;
    int32_t m_startingTime = 0;
    int32_t m_endingTime = -1;
    int32_t m_duration = 0;
    int32_t m_silenceStartingTime = 0;
    int32_t m_silenceEndingTime = 0;
    OpusProps_t m_opusProps;
    uint32_t m_opusStreamSize = 0;
    int32_t m_audioGroup = 0;
    QXString<char> m_viseme;
    uint32_t m_mouthPos = 0;
    QXString<char> m_wordSpoken;
    uint32_t m_phonemeHint = 0;
    // The code updatePhoneme last published; a frame with the same code has nothing to change.
    uint32_t m_lastPhonemeCode = 0;
    bool m_lastPhonemeValid = false;
    QXAudio::PhonemeTrack m_phonemeTrack;
    uint32_t m_wordIndex = 0;
    QXAudio::WordTrack m_wordTrack;
    bool m_speechDataLoaded = false;
    QXString<char> m_playNotificationDelegate;
    // The mended failures: a sound that could not be opened, a load that caught an exception, or no channel
    // to play on; the track then reports finished at its next update.
    bool m_failed = false;
};
