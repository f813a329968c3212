/*
 * Plays one sound as a node of the scene graph and publishes the phoneme, mouth position and word
 * that go with it. Activation, or Play, loads a data source and leaves the track waiting; a later
 * UpdateTraversal starts it on an engine channel, and further updates read the channel's played
 * time until it ends, when the track stops and reports that it finished. A sound that should
 * outlast its node's activation moves to a parentless clone in a static list, which owns its
 * tracks and is driven by UpdateAudioTracks. A failed load or start only sets m_failed, and the
 * next update turns that into a normal finish.
 */
#include "AppFramework/Framework/Timelines/IAudioTrack.h"

#include <algorithm>
#include <cstdint>

#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_OpusWrapper.h"
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Node types that getActor compares against when it looks through a prototype reference for the
// actor behind it.
constexpr tSceneNodeType kTrackScreenComponentType = 12;
constexpr tSceneNodeType kTrackProtoRefType = 77;
// Published on activation and by clearSpeechState, so the mouth does not stay in the shape of the
// last phoneme.
constexpr unsigned int kSilencePhoneme = 0x5F;
constexpr int kActorSearchDepth = 5;
constexpr int kMouthSearchDepth = 8;

// Turns a null name into the interned empty string, so that callers can dereference the result
// without a test.
const QXString<char>* internedOrEmpty(const QXString<char>* s) {
    return s != nullptr ? s : UniqueString::GetEmpty();
}

} // namespace

// Detached tracks and the notifier.

IAudioTrackBase::DynAudioData::DynAudioData(IAudioTrackBase* track, FileBase* scene)
    : m_track(track), m_scene(dynamic_cast<ISceneGraph*>(scene)) {
    // The entry is kept without a scene: outside mode 1 UpdateAudioTracks holds it paused, and
    // StopAudioTracks removes it whatever scene it is given.
    if (scene != nullptr && m_scene == nullptr)
        QX_LOG(AppLog::kError, "Audio", "DynAudioOut", "constructor",
               "DynAudioData passed a non-scene pointer");
}

// Reporting the finish is on by default; the SendOnFinished property sets or clears the same bit.
IAudioTrackBase::IAudioTrackBase(const char* name) : ISceneGNode(name) {
    m_subclassWord |= kSendsOnFinished;
}

IAudioTrackBase::AudioNotifier& IAudioTrackBase::theNotifier() {
    static AudioNotifier notifier;
    return notifier;
}

// Owns the tracks behind its raw pointers: an entry taken out must have its track deleted, as
// UpdateAudioTracks and StopAudioTracks do. New entries come from a deactivated track that plays
// on and from playChunk.
std::list<IAudioTrackBase::DynAudioData>& IAudioTrackBase::dynTrackList() {
    static std::list<DynAudioData> list;
    return list;
}

const QXString<char>* IAudioTrackBase::GetAudioFinishedReason() {
    static const QXString<char>* const reason = UniqueString::Get("AudioFinished");
    return reason;
}

// The message carries the bare track pointer. UpdateAudioTracks deletes the track right after this
// call, so a listener must not keep the pointer.
void IAudioTrackBase::sendNotification(void* track) {
    const INotificationReason reason(GetAudioFinishedReason());
    AudioFinishedMsg message(reason, theNotifier(), track);
    theNotifier().NotifyListeners(message);
}

// Stands in for the scene graph's own traversal for detached tracks, which have no parent to
// update them. The engine is updated first, then the tracks read their channels.
void IAudioTrackBase::UpdateAudioTracks(const IUpdateContext& ctx) {
    if (QXAudio::QXAudioEngine* engine = NodeRuntimeHost::installed().GetAudioEngine())
        engine->Update();
    std::list<DynAudioData>& list = dynTrackList();
    for (auto it = list.begin(); it != list.end();) {
        IAudioTrackBase* track = it->m_track;
        // Mode 1 ignores pausing. Otherwise a track follows its scene, and m_pausedByList makes
        // Pause and Resume run once per change and not on every frame.
        if (ModeProtocol::rt_Mode == 1 || (it->m_scene != nullptr && !it->m_scene->IsPaused())) {
            if (it->m_pausedByList) {
                track->Resume();
                it->m_pausedByList = false;
            }
            track->UpdateTraversal(ctx);
        } else if (!it->m_pausedByList) {
            track->Pause();
            it->m_pausedByList = true;
        }
        // Tested after the update, which may just have stopped the track. Listeners are told while
        // the track still exists, and the entry leaves the list before the track is deleted.
        if (!track->IsAssignedToPlayer()) {
            sendNotification(track);
            it = list.erase(it);
            delete track;
        } else {
            ++it;
        }
    }
}

// A null scene stops everything, a running recording included. With a scene, its own entries go
// and also those that have no scene. No "AudioFinished" is sent for tracks removed here.
void IAudioTrackBase::StopAudioTracks(ISceneGraph* scene) {
    if (scene == nullptr) {
        if (QXAudio::QXAudioEngine* engine = NodeRuntimeHost::installed().GetAudioEngine()) {
            if (auto source = engine->GetRecordingDataSource())
                if (auto channel = engine->GetAudioChannelPlaying(source))
                    engine->StopRecording(channel.get());
        }
    }
    std::list<DynAudioData>& list = dynTrackList();
    for (auto it = list.begin(); it != list.end();) {
        if (scene == nullptr || it->m_scene == nullptr || it->m_scene == scene) {
            IAudioTrackBase* track = it->m_track;
            it = list.erase(it);
            delete track;
        } else {
            ++it;
        }
    }
}

// IAudioTrack2: construction and class.

IAudioTrack2::IAudioTrack2(const char* name) : IAudioTrackBase(name) {}

// Copies the settings and the speech position but neither the data source nor the channel, so a
// copy is silent until it loads or is handed them. The speech info is duplicated, since each track
// owns its own. The play status is copied too, so playChunk has to set it again.
IAudioTrack2::IAudioTrack2(const IAudioTrack2& other)
    : IAudioTrackBase(other), m_fileRef(other.m_fileRef), m_actor(other.m_actor),
      m_speechInfo(other.m_speechInfo ? std::make_unique<SpeechInfo>(*other.m_speechInfo) : nullptr),
      m_length(other.m_length), m_flags(other.m_flags), m_playStatus(other.m_playStatus),
      m_volume(other.m_volume), m_pan(other.m_pan), m_frequency(other.m_frequency),
      m_startingTime(other.m_startingTime), m_endingTime(other.m_endingTime), m_duration(other.m_duration),
      m_silenceStartingTime(other.m_silenceStartingTime), m_silenceEndingTime(other.m_silenceEndingTime),
      m_opusProps(other.m_opusProps), m_opusStreamSize(other.m_opusStreamSize),
      m_audioGroup(other.m_audioGroup), m_viseme(other.m_viseme), m_mouthPos(other.m_mouthPos),
      m_wordSpoken(other.m_wordSpoken), m_phonemeHint(other.m_phonemeHint),
      m_phonemeTrack(other.m_phonemeTrack), m_wordIndex(other.m_wordIndex), m_wordTrack(other.m_wordTrack),
      m_speechDataLoaded(other.m_speechDataLoaded),
      m_playNotificationDelegate(other.m_playNotificationDelegate) {}

// Cuts the sound without any finished report. A track that has handed its channel to a clone holds
// null here, so deleting it leaves the clone's sound alone.
IAudioTrack2::~IAudioTrack2() {
    if (m_channel) {
        m_channel->Stop();
        m_channel->SetExclusiveUse(false);
    }
    m_channel = nullptr;
    m_dataSource = nullptr;
}

const ISceneGNodeClassDescription& IAudioTrack2::GetClassInfoS() {
    return NodeClasses::IAudioTrack2;
}

void IAudioTrack2::Visit(IVisitor& visitor) {
    visitor.Visit_IAudioTrack(*this);
}

// May still be null when neither source gives a file, so callers have to allow for that.
FileBase* IAudioTrack2::owningFile() {
    FileBase* fb = GetFileBase();
    return fb != nullptr ? fb : m_fileBase;
}

QXAudio::QXAudioEngine* IAudioTrack2::engine() {
    return NodeRuntimeHost::installed().GetAudioEngine();
}

// The name is stored without an extension because the sound, phoneme and word files share it;
// fileVer appends the ending, so "hello" leads to "hello.pcm" or "hello.pho".
void IAudioTrack2::SetFile(const QXString<char>& nameWithoutExtension, uint32_t revision) {
    m_fileRef = FileReference(FileVer(nameWithoutExtension, revision, 0));
}

// Used for opening files at run time, where pack files fix the revision at 1. Records and
// dependency lists use Version() directly and so do not depend on that setting.
FileVer IAudioTrack2::fileVer(const char* extension) const {
    return FileVer(m_fileRef.GetCacheName() + extension, NetApp::sm_usePackFiles ? 1u : Version(), 0);
}

FileVer IAudioTrack2::soundFile() const {
    return fileVer(IsOpusEncoded() ? ".ops" : ".pcm");
}

// Records.

void IAudioTrack2::Write(Storage& out) {
    ISceneGNode::Write(out);
    // The flag must agree with the object before the flags are written: Read expects speech info
    // in the record exactly when the bit is set, and the write below dereferences m_speechInfo on
    // the strength of it.
    if (!m_speechInfo)
        m_flags &= ~kHasSpeechInfo;
    out << m_length << m_flags;
    FileBase* fb = GetFileBase();
    if (m_flags & (kHasPhonemes | kHasWords | kPcmSound | kOpusSound)) {
        // One reference stands for all the files, named after the first kind present in this
        // order. A track "hello" with PCM sound and phonemes is written as "hello.pcm"; the flags
        // tell the reader that "hello.pho" exists too.
        const char* ext = (m_flags & kPcmSound)      ? ".pcm"
                          : (m_flags & kOpusSound)   ? ".ops"
                          : (m_flags & kHasPhonemes) ? ".pho"
                                                     : ".tms";
        FileReference named(FileVer(m_fileRef.GetCacheName() + ext, Version(), 0));
        named.Write(fb, out);
    }
    if (m_flags & kHasSpeechInfo)
        m_speechInfo->Write(fb, (m_flags & kFullSpeechInfo) != 0, out);
    out << m_volume << m_pan << m_frequency << m_startingTime << m_endingTime << m_audioGroup;
}

// Has to take the fields in the order in which Write puts them; the speech info and the file
// reference are there only when the flags say so.
void IAudioTrack2::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    in >> m_length >> m_flags;
    if (m_flags & (kHasPhonemes | kHasWords | kPcmSound | kOpusSound)) {
        FileReference named;
        named.Read(file, in);
        QXString<char> name = named.GetCacheName();
        // Drops the four characters of the extension that Write added, so "hello.pcm" becomes
        // "hello" again. A name shorter than four characters becomes empty instead of making the
        // length wrap around.
        name = name.size() >= 4 ? name.substr(0, name.size() - 4) : QXString<char>();
        m_fileRef = FileReference(FileVer(name, named.revision, named.size));
    }
    if (m_flags & kHasSpeechInfo) {
        m_speechInfo = std::make_unique<SpeechInfo>();
        m_speechInfo->Read(file, (m_flags & kFullSpeechInfo) != 0, in);
    }
    in >> m_volume >> m_pan;
    // Older records lack the later fields: the start appears from 0x80004, the end from 0x80007,
    // the frequency from 0x9000C and the audio group from 0x90033. A field the record lacks keeps
    // the value it had, apart from the frequency, which is 0.
    const uint32_t version = NodeProps::formatVersionOf(file);
    m_frequency = 0;
    if (version >= 0x9000C) {
        in >> m_frequency >> m_startingTime >> m_endingTime;
        // The stored frequency is read only to get past it. Zero makes startPlaying take the
        // sample rate of the data source.
        m_frequency = 0;
        if (version >= 0x90033)
            in >> m_audioGroup;
    } else {
        if (version >= 0x80004)
            in >> m_startingTime;
        if (version >= 0x80007)
            in >> m_endingTime;
    }
    // The duration is not part of the record and must follow the length, start and end just read.
    m_duration = computeDuration();
}

// At most one sound file is listed, PCM before Opus, while the phoneme and word files are added
// independently of it.
void IAudioTrack2::BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>*) {
    const QXString<char> n = m_fileRef.GetCacheName();
    if (m_flags & kPcmSound)
        registry.addOrUpdateEntry(FileVer(n + ".pcm", Version(), 0));
    else if (m_flags & kOpusSound)
        registry.addOrUpdateEntry(FileVer(n + ".ops", Version(), 0));
    if (m_flags & kHasPhonemes)
        registry.addOrUpdateEntry(FileVer(n + ".pho", Version(), 0));
    if (m_flags & kHasWords)
        registry.addOrUpdateEntry(FileVer(n + ".tms", Version(), 0));
}

// Registers the same files as BuildDependencyList, and in addition whatever the speech info refers
// to.
void IAudioTrack2::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    const QXString<char> n = m_fileRef.GetCacheName();
    auto reg = [&](const char* ext) {
        FileReference(FileVer(n + ext, Version(), 0)).RegisterSharedResources(fb);
    };
    if (m_flags & kPcmSound)
        reg(".pcm");
    else if (m_flags & kOpusSound)
        reg(".ops");
    if (m_flags & kHasPhonemes)
        reg(".pho");
    if (m_flags & kHasWords)
        reg(".tms");
    if (m_speechInfo)
        m_speechInfo->RegisterSharedResources(fb);
}

void IAudioTrack2::OnReadMapBasedMembers(const VDictionary& members) {
    ISceneGNode::OnReadMapBasedMembers(members);
    // The key must be spelled exactly as in OnWriteMapBasedMembers, or a written delegate would
    // not be found again.
    tryFetchMapBasedString(members, "OnAudioTrackPlayNotificaitonDelegate", m_playNotificationDelegate);
}

void IAudioTrack2::OnWriteMapBasedMembers(VDictionary& members) {
    ISceneGNode::OnWriteMapBasedMembers(members);
    putMapBasedString("OnAudioTrackPlayNotificaitonDelegate", m_playNotificationDelegate, members);
}

// Setters.

void IAudioTrack2::SetVolume(int volume) {
    // Kept as a percentage, while the channel takes a fraction: 250 is limited to 100 and reaches
    // the channel as 1.0. Without a channel the value waits for startPlaying.
    m_volume = std::clamp(volume, 0, 100);
    if (m_channel)
        m_channel->SetVolume(static_cast<float>(m_volume) / 100.0f);
}

void IAudioTrack2::SetPan(int pan) {
    // The range -100 to 100 becomes -1.0 to 1.0 on the channel, so -50 is passed as -0.5.
    m_pan = std::clamp(pan, -100, 100);
    if (m_channel)
        m_channel->SetPan(static_cast<float>(m_pan) / 100.0f);
}

void IAudioTrack2::SetFrequency(int frequency) {
    const int rate = m_dataSource && m_dataSource->GetAudioFormat() != nullptr
                         ? m_dataSource->GetAudioFormat()->sampleRate
                         : 0;
    // Zero asks for the sound's own rate. With no data source loaded that rate is unknown and the
    // field stays 0 until startPlaying fills it in.
    m_frequency = frequency == 0 ? rate : std::clamp(frequency, 100, 100000);
    // Frequency is applied as a pitch factor: 24000 on a 48000 Hz sound gives 0.5. The test for a
    // zero rate prevents a division by zero.
    if (m_channel && rate != 0)
        m_channel->SetPitchScaleFactor(static_cast<float>(m_frequency) / static_cast<float>(rate));
}

// A length of 0 switches the limit off. The comparison is made in 64 bits so that a negative time
// stays negative and is not taken for a huge unsigned one.
void IAudioTrack2::SetStartingTime(int ms) {
    if (m_length != 0 && ms > static_cast<int64_t>(m_length))
        ms = static_cast<int>(m_length);
    m_startingTime = ms;
    m_duration = computeDuration();
}

// The value -1 means the end of the sound and passes through unchanged. With a length of 5000, a
// time of 6000 becomes 4999.
void IAudioTrack2::SetEndingTime(int ms) {
    if (m_length != 0 && ms > static_cast<int64_t>(m_length))
        ms = static_cast<int>(m_length) - 1;
    m_endingTime = ms;
    m_duration = computeDuration();
}

void IAudioTrack2::SetSilenceStartingTime(int ms) {
    m_silenceStartingTime = ms > static_cast<int64_t>(m_length) ? static_cast<int>(m_length) : ms;
    // The channel takes the range as a whole and in seconds, so both limits are sent even though
    // one changed.
    if (m_channel)
        m_channel->SetSilenceRange(static_cast<float>(m_silenceStartingTime) / 1000.0f,
                                   static_cast<float>(m_silenceEndingTime) / 1000.0f);
}

void IAudioTrack2::SetSilenceEndingTime(int ms) {
    m_silenceEndingTime = ms > static_cast<int64_t>(m_length) ? static_cast<int>(m_length) : ms;
    if (m_channel)
        m_channel->SetSilenceRange(static_cast<float>(m_silenceStartingTime) / 1000.0f,
                                   static_cast<float>(m_silenceEndingTime) / 1000.0f);
}

// An end of -1 stands for the whole length: length 5000, start 1200 and end -1 give 3800. The
// result is negative when the start lies after the end.
int IAudioTrack2::computeDuration() const {
    // In 64 bits and clamped: a record may carry any start and end.
    const int64_t end = m_endingTime == -1 ? static_cast<int64_t>(m_length) : m_endingTime;
    return static_cast<int>(std::clamp<int64_t>(end - m_startingTime, INT32_MIN, INT32_MAX));
}

// Speech settings.

const QXString<char>* IAudioTrack2::getActorNode() const {
    // Both the bit and the object are needed, since either can be present without the other. The
    // result is never null, which lets Get dereference it.
    if (!(m_flags & kHasSpeechInfo) || !m_speechInfo)
        return UniqueString::GetEmpty();
    return internedOrEmpty(m_speechInfo->m_actorNode);
}

void IAudioTrack2::setActorNode(const QXString<char>* const& name) {
    if (!m_speechInfo)
        m_speechInfo = std::make_unique<SpeechInfo>();
    m_flags |= kHasSpeechInfo;
    m_speechInfo->m_actorNode = internedOrEmpty(name);
    // With both names empty and no full speech info nothing is worth storing, so the bit is
    // dropped and Write leaves the block out. The object itself stays.
    if (m_speechInfo->m_actorNode->empty() && internedOrEmpty(m_speechInfo->m_mouthNode)->empty() &&
        !(m_flags & kFullSpeechInfo))
        m_flags &= ~kHasSpeechInfo;
}

const QXString<char>* IAudioTrack2::getMouthNode() const {
    if (!(m_flags & kHasSpeechInfo) || !m_speechInfo)
        return UniqueString::GetEmpty();
    return internedOrEmpty(m_speechInfo->m_mouthNode);
}

void IAudioTrack2::setMouthNode(const QXString<char>* const& name) {
    if (!m_speechInfo)
        m_speechInfo = std::make_unique<SpeechInfo>();
    m_flags |= kHasSpeechInfo;
    m_speechInfo->m_mouthNode = internedOrEmpty(name);
}

// Words and phonemes.

void IAudioTrack2::loadWordsAndPhonemes() {
    if (m_speechDataLoaded)
        return;
    // Set before the files are opened, so a file that fails to open is not tried again at each
    // query.
    m_speechDataLoaded = true;
    if ((m_flags & kHasPhonemes) && !m_phonemeTrack.IsLoaded())
        m_phonemeTrack.Open(fileVer(".pho"));
    if ((m_flags & kHasWords) && !m_wordTrack.IsLoaded())
        m_wordTrack.Open(fileVer(".tms"));
}

uint32_t IAudioTrack2::GetCurrentPhoneme() {
    if (!(m_flags & kHasPhonemes) || !m_channel)
        return 0;
    // The channel counts in seconds and the phoneme track in milliseconds: 1.25 s played looks up
    // 1250.
    const auto ms = static_cast<unsigned>(m_channel->GetTimePlayed() * 1000.0);
    return m_phonemeTrack.GetPhonemeAtTime(ms, &m_phonemeHint);
}

int IAudioTrack2::GetNumTimedPhonemes() {
    loadWordsAndPhonemes();
    return m_phonemeTrack.GetNumPhonemes();
}

bool IAudioTrack2::GetTimedPhonemeAtTime(unsigned int ms, QXAudio::TimedLong& out) {
    loadWordsAndPhonemes();
    // No hint is passed, so a query at an arbitrary time leaves the position used by playback
    // alone.
    return m_phonemeTrack.GetPhonemeDataAtTime(ms, out, nullptr);
}

bool IAudioTrack2::GetTimedPhoneme(int index, QXAudio::TimedLong& out) {
    loadWordsAndPhonemes();
    return m_phonemeTrack.GetPhonemeDataAtIndex(index, out);
}

bool IAudioTrack2::GetTimedWordAtTime(unsigned int ms, QXAudio::TimedString& out, unsigned int& index) {
    loadWordsAndPhonemes();
    return m_wordTrack.GetWordDataAtTime(ms, out, index);
}

bool IAudioTrack2::GetTimedWord(int index, QXAudio::TimedString& out) {
    loadWordsAndPhonemes();
    return m_wordTrack.GetWordDataAtIndex(index, out);
}

int IAudioTrack2::GetNumTimedWords() {
    loadWordsAndPhonemes();
    return m_wordTrack.GetNumWords();
}

// Loading and playing.

bool IAudioTrack2::load() {
    // Built outside the try block because the handler names the file and revision in its log
    // entry.
    const FileVer sound = soundFile();
    m_failed = false;
    try {
        QXAudio::AudioFormat format;
        if (QXAudio::QXAudioEngine* e = engine())
            format = e->GetAudioFormat();
        // A count of -1 makes the source repeat without end; otherwise it plays once.
        const int count = (m_flags & kLoop) ? -1 : 1;
        if (IsOpusEncoded()) {
            // The Opus wrapper is asked for interleaved samples at 48000 Hz whatever format the
            // engine reports.
            format.sampleRate = 48000;
            format.interleaved = true;
            m_dataSource = QXAudio::AudioDataSource_OpusWrapper::OpenOpusDataSource(sound, &format, count);
        } else {
            m_dataSource = new QXAudio::AudioDataSource_orrindal(sound, &format, count);
        }
        if (m_dataSource && m_dataSource->IsValid()) {
            // Words and phonemes are opened with the sound, so they are ready before the first
            // update looks them up and before startPlaying passes the words to the scene.
            loadWordsAndPhonemes();
            applyTimeRange();
            return true;
        }
        m_dataSource = nullptr;
        m_failed = true;
        return false;
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IAudioTrack", "load",
               "Caught " << e.toString() << " while trying to play " << sound.name << "(" << sound.revision
                         << ")");
        m_dataSource = nullptr;
        // The track reports finished at its next update, so that no parent waits for it; the caller still
        // gets false so that it knows no sound was loaded.
        m_failed = true;
        return false;
    }
}

// Converts milliseconds to the seconds the source expects. Start 1500 and end -1 on a 4 s sound
// give 1.5 to 4.0; start 0 and end 2000 give 0 to 2.0. With start 0 and end -1 the source's range
// is left as it is.
void IAudioTrack2::applyTimeRange() {
    if (!m_dataSource)
        return;
    if (m_startingTime != 0) {
        const float end =
            m_endingTime == -1 ? m_dataSource->GetDuration() : static_cast<float>(m_endingTime) / 1000.0f;
        m_dataSource->SetTimeRange({static_cast<float>(m_startingTime) / 1000.0f, end});
    } else if (m_endingTime != -1) {
        m_dataSource->SetTimeRange({0.0f, static_cast<float>(m_endingTime) / 1000.0f});
    }
}

// Tells the delegate that the sound is about to play (reason 0) or was stopped (reason 1). Only
// for reason 0 does an integer result count, as the id of the channel to use; everything else
// yields -1.
int IAudioTrack2::OnPlayNotification(int reason, QXAudio::IAudioChannel* channel) {
    if (m_playNotificationDelegate.empty())
        return -1;
    const std::vector<IVariant> params{
        NodeProps::NodeValue(this), IVariant(reason),
        IVariant(channel != nullptr ? static_cast<int>(channel->GetChannelId()) : -1)};
    const IVariant result = InvokeNodeMethodWithParams(m_playNotificationDelegate, params);
    const auto type = result.type();
    if (reason != 0 || (type != IVariant::kInt32 && type != IVariant::kInt16 && type != IVariant::kChar))
        return -1;
    const int id = result.toInt32();
    QXAudio::QXAudioEngine* e = engine();
    // The id must exist in the engine: with 8 channels, 7 is accepted and 8 becomes -1.
    return e != nullptr && id >= 0 && id < e->GetNumberOfAudioChannels() ? id : -1;
}

void IAudioTrack2::startPlaying() {
    if (!m_dataSource)
        return;
    // The positions restart with the sound, or the words already counted in an earlier run would
    // not be reported again.
    m_phonemeHint = 0;
    m_wordIndex = 0;
    // Set before anything can fail: a move from waiting to finished is silent, whereas one from
    // playing reports to the parent.
    setPlayStatus(kPlaying);
    const QXAudio::AudioFormat* format = m_dataSource->GetAudioFormat();
    const int rate = format != nullptr ? format->sampleRate : 0;
    if (m_frequency == 0)
        m_frequency = rate;
    QXAudio::ChannelParameters params;
    params.volume = static_cast<float>(m_volume) / 100.0f;
    params.pan = static_cast<float>(m_pan) / 100.0f;
    params.pitchScaleFactor = rate != 0 ? static_cast<float>(m_frequency) / static_cast<float>(rate) : 1.0f;
    params.silenceStart = static_cast<float>(m_silenceStartingTime) / 1000.0f;
    params.silenceEnd = static_cast<float>(m_silenceEndingTime) / 1000.0f;
    // Repeated although load already did it, because start and end may have been changed while the
    // track was waiting.
    if (m_startingTime != 0 || m_endingTime != -1)
        applyTimeRange();
    // The scene hears of the sound before a channel is sought, so it is told even when the start
    // then fails.
    if (ModeProtocol::rt_Mode != 1)
        if (auto* scene = dynamic_cast<IScene*>(owningFile()))
            scene->OnAudioTrackPlayed(GetPath(), m_wordTrack, m_startingTime, m_endingTime);
    QXAudio::QXAudioEngine* e = engine();
    if (e == nullptr) {
        LOG_REL(0, "AudioTrack: unable to get an audio channel for %s", m_dataSource->GetDebugName().c_str());
        m_failed = true;
        return;
    }
    // The free channel is only shown to the delegate; the engine is given the id the delegate
    // returned, or -1.
    QXAudio::RefCountedPtr<QXAudio::IAudioChannel> free = e->FindAvailableAudioChannel();
    const int channelId = OnPlayNotification(0, free.get());
    m_channel = e->Play(m_dataSource, channelId, &params);
    if (m_channel) {
        // Paired with SetExclusiveUse(false) in StopPlaying and the destructor; a new path that
        // lets go of the channel needs the same release.
        m_channel->SetExclusiveUse(true);
    } else {
        LOG_REL(0, "AudioTrack: unable to get an audio channel for %s", m_dataSource->GetDebugName().c_str());
        m_failed = true;
    }
}

bool IAudioTrack2::Play(unsigned int) {
    // Stopping comes before the waiting status because StopPlaying leaves the track finished. The
    // sound starts only at a later update, and the result is true even if load fails, which then
    // shows as a finish at the next update.
    if (m_dataSource)
        StopPlaying();
    setPlayStatus(kWaiting);
    load();
    return true;
}

void IAudioTrack2::clearSpeechState() {
    // Silence goes out while m_actor is still set, since updatePhoneme needs the actor to move its
    // mouth. Forgetting the actor first would leave the mouth as it was.
    updatePhoneme(kSilencePhoneme);
    m_wordIndex = 0;
    m_wordSpoken.clear();
    m_actor = nullptr;
}

void IAudioTrack2::StopPlaying() {
    // Lets a second call pass without another notification, while a loaded track that has not
    // started yet still gets its source released.
    if (m_playStatus != kPlaying && !m_dataSource)
        return;
    if (m_channel) {
        // The local reference keeps the channel alive while the delegate runs, whatever the
        // delegate does to this track.
        QXAudio::RefCountedPtr<QXAudio::IAudioChannel> channel = m_channel;
        channel->Stop();
        channel->SetExclusiveUse(false);
        OnPlayNotification(1, channel.get());
        m_channel = nullptr;
    }
    m_dataSource = nullptr;
    clearSpeechState();
    // Comes last so that whoever hears of the finish finds the channel, source and speech state
    // already cleared and can start the track again.
    setPlayStatus(kFinished);
}

void IAudioTrack2::Pause() {
    if (m_channel)
        m_channel->Pause();
}

void IAudioTrack2::Resume() {
    if (m_channel)
        m_channel->Resume();
}

void IAudioTrack2::setPlayStatus(tPlayStatus status) {
    if (status == m_playStatus)
        return;
    // A track that was still waiting never sounded, so it becomes finished without a report. From
    // other states the status is stored first, so a listener that reads Finished already gets
    // true, and a repeated call does nothing.
    if (status == kFinished && m_playStatus != kWaiting) {
        m_playStatus = kFinished;
        sendFinished();
        return;
    }
    m_playStatus = status;
}

void IAudioTrack2::sendFinished() {
    onPropertyChanged(&g_PropDef_Completed);
    onPropertyChanged(&g_PropDef_Finished);
    // Property listeners are told in any case, but the task notification needs a parent; a
    // detached clone has none and skips it.
    if (GetParent() != nullptr)
        initiateTaskFinishedNotification(kTaskFinishedReason_Completed, GetOnFinishedDelegate());
}

// The frame.

void IAudioTrack2::UpdateTraversal(const IUpdateContext&) {
    if (m_failed) {
        // A sound that could not be opened or played: the track ends here, once, so that the timeline or
        // sequence above it is not left waiting.
        m_failed = false;
        m_dataSource = nullptr;
        // Without this step setPlayStatus would go from waiting to finished silently, and the
        // parent would keep waiting for the sound that failed.
        if (m_playStatus == kWaiting)
            m_playStatus = kPlaying;
        if (m_playStatus != kFinished) {
            clearSpeechState();
            setPlayStatus(kFinished);
        }
        return;
    }
    // An engine on pause keeps the track waiting. With no engine at all startPlaying is still
    // called, because it marks the failure that ends the track at the next update.
    if (m_playStatus == kWaiting) {
        QXAudio::QXAudioEngine* e = engine();
        if (e == nullptr || !e->IsPaused())
            startPlaying();
        return;
    }
    if (!m_channel)
        return;
    // A paused channel is not playing either, so both tests are needed to tell a pause from the
    // end of the sound.
    if (m_playStatus != kFinished && !m_channel->IsPlaying() && !m_channel->IsPaused()) {
        // The words still unreported come first (a frame that came late, past the sound's end or past the last
        // word, saw none of them), then "AudioFinished", then the track stops and reports "Completed" and
        // "Finished".
        if (m_actor != nullptr || (GetFlags() & kPinListeners))
            reportWordsToEnd();
        sendNotification(this);
        StopPlaying();
        return;
    }
    // Phonemes and words are worked out only when an actor's mouth or a pin listener can make use
    // of them.
    if (m_actor != nullptr || (GetFlags() & kPinListeners)) {
        updatePhoneme(GetCurrentPhoneme());
        updateWordSpoken();
    }
}

void IAudioTrack2::updatePhoneme(unsigned int code) {
    if (m_actor == nullptr && !(GetFlags() & kPinListeners))
        return;
    // The same phoneme as last time: its name and mouth are published already (both are reset together with
    // this record).
    if (m_lastPhonemeValid && code == m_lastPhonemeCode && m_mouthPos != ~0u)
        return;
    m_lastPhonemeCode = code;
    m_lastPhonemeValid = true;
    QXString<char> name;
    QXAudio::LWVAudio::PhonemeToString(code, name);
    // Name and mouth are compared separately, so a new phoneme with the same mouth position
    // announces Viseme but does not touch the switch.
    if (name != m_viseme) {
        m_viseme = name;
        onPropertyChanged(&g_PropDef_Viseme);
    }
    const uint32_t mouth = QXAudio::LWVAudio::PhonemeToMouth(code);
    if (mouth == m_mouthPos)
        return;
    // Recorded and announced before the actor is tested, so pin listeners follow the mouth even
    // when there is no actor to move.
    m_mouthPos = mouth;
    onPropertyChanged(&g_PropDef_MouthPos);
    if (m_actor == nullptr)
        return;
    const QXString<char>* mouthName = getMouthNode();
    // Without a mouth name of its own the track looks for a switch called "Mouth" below the actor.
    // If none is found, only the properties change.
    if (mouthName->empty())
        mouthName = UniqueString::Get("Mouth");
    static const QXString<char>* const switchClass = UniqueString::Get("ISwitchNode");
    ISceneGNode* found =
        m_actor->SearchForDescendant(kMouthSearchDepth, mouthName, switchClass, false, false);
    if (auto* mouthSwitch = dynamic_cast<ISwitchNode*>(found)) {
        IPropertyList values;
        // The trigger properties are set ahead of the child change so that they already apply when
        // the switch moves.
        values.emplace_back(nullptr, &g_PropDef_TriggerOn, IVariant(4));
        values.emplace_back(nullptr, &g_PropDef_TriggerResult, IVariant(4));
        mouthSwitch->SetPropValues(values);
        mouthSwitch->SetActiveChildIndex(static_cast<int>(mouth), false);
    }
}

void IAudioTrack2::updateWordSpoken() {
    if (m_wordTrack.GetNumWords() == 0 || !m_channel)
        return;
    unsigned int index = 0;
    const auto ms = static_cast<unsigned>(m_channel->GetTimePlayed() * 1000.0);
    const QXString<char> word = m_wordTrack.GetWordAtTime(ms, index);
    if (index == m_wordIndex)
        return;
    m_wordSpoken = word;
    // Announces once for each index passed, so that no step is lost after a slow frame: going from
    // 2 to 5 gives three announcements.
    while (m_wordIndex < index) {
        ++m_wordIndex;
        onPropertyChanged(&g_PropDef_WordSpoken);
    }
}

// Needs the data source for the sound's length, so it has to run before StopPlaying releases it.
void IAudioTrack2::reportWordsToEnd() {
    if (m_wordTrack.GetNumWords() == 0 || !m_dataSource)
        return;
    // The sound played to the end of its range: every word that starts before that end was spoken. Each one not
    // reported yet is reported now, in order, with its own text.
    const double endMs = m_endingTime != -1 ? static_cast<double>(m_endingTime)
                                            : static_cast<double>(m_dataSource->GetDuration()) * 1000.0;
    QXAudio::TimedString word;
    // The end itself is excluded: with an end of 2000, a word starting at 1999 is reported and one
    // starting at 2000 is not.
    while (static_cast<int>(m_wordIndex) < m_wordTrack.GetNumWords() &&
           m_wordTrack.GetWordDataAtIndex(static_cast<int>(m_wordIndex), word) && word.startTime < endMs) {
        m_wordSpoken = word.text;
        ++m_wordIndex;
        onPropertyChanged(&g_PropDef_WordSpoken);
    }
}

// Finds the group whose mouth is driven and keeps it in m_actor. With no actor name the present
// value stands; with a file, the search by name and class comes first and the name is then tried
// as a path. A failed search sets m_actor to null.
MGroup* IAudioTrack2::getActor() {
    const QXString<char>* actorName = getActorNode();
    if (actorName->empty())
        return m_actor;
    ISceneGNode* actor = nullptr;
    if (FileBase* fb = owningFile()) {
        static const QXString<char>* const componentClass = UniqueString::Get("UIScreenComponent");
        actor = fb->SearchForDescendant(kActorSearchDepth, actorName, componentClass, false, false);
        if (actor == nullptr)
            actor = GetNodeFromPath(*actorName);
    } else if (m_actor == nullptr) {
        actor = GetNodeFromPath(*actorName);
    } else {
        return m_actor;
    }
    // A prototype reference stands for a node elsewhere: that node is taken if it is a screen
    // component, otherwise its first child is tried. If that is not one either, there is no actor.
    if (actor != nullptr && actor->GetType() == kTrackProtoRefType) {
        auto* ref = dynamic_cast<IProtoRef*>(actor);
        ISceneGNode* target = ref != nullptr ? ref->GetExternallyReferencedNode() : nullptr;
        if (target != nullptr && target->GetType() != kTrackScreenComponentType) {
            MGroup* group = target->GetGroupInterface();
            target = group != nullptr ? group->GetNthChild(0) : nullptr;
        }
        actor = target != nullptr && target->GetType() == kTrackScreenComponentType ? target : nullptr;
    }
    m_actor = actor != nullptr ? actor->GetGroupInterface() : nullptr;
    return m_actor;
}

void IAudioTrack2::onActiveTraversal(bool active) {
    if (active) {
        if (m_dataSource) {
            QX_LOG(AppLog::kInfo, "audio", "IAudioTrack", "onActiveTraversal",
                   "onActiveTraversal m_audioDataSource is valid when it shouldn't be.");
            StopPlaying();
        }
        setPlayStatus(kWaiting);
        // Cleared before load runs, since load sets it again when this activation's sound cannot
        // be opened.
        m_failed = false;
        // The actor must be known before silence is published below, or its mouth would not be
        // reset.
        if (m_actor == nullptr)
            getActor();
        // Values that no real state matches, so the silence published next is not skipped as
        // unchanged and reaches the listeners and the mouth switch.
        m_mouthPos = ~0u;
        m_lastPhonemeValid = false;
        m_viseme.clear();
        updatePhoneme(kSilencePhoneme);
        m_wordIndex = 0;
        m_wordSpoken.clear();
        if (m_dataSource)
            m_dataSource->ResetToBeginning();
        else
            load();
        ISceneGNode::onActiveTraversal(true);
        // Tells the parent that it has a task to wait for; the finish or abort notification is the
        // counterpart.
        if (DoesSendOnFinished()) {
            ChildNotification n(this, ChildNotification::kTaskUnderWay);
            SendChildNotification(n);
        }
        return;
    }
    if (IsActive()) {
        // Decides whether the sound may outlive the node. The do-not-cut flag always lets it;
        // otherwise a sound that is nearly over may run out.
        bool keep = (m_flags & kDoNotCut) != 0;
        if (!keep && m_playStatus == kPlaying && m_dataSource && m_channel) {
            const double remaining =
                static_cast<double>(m_dataSource->GetDuration()) - m_channel->GetTimePlayed();
            // A sound 3.0 s long with 2.9 s played has about 100 ms left and is kept if that is
            // below kKeepPlayingMs. Under 1 ms counts as over, and a looping sound is not kept by
            // this rule because it would not run out.
            const double remainingMs = remaining * 1000.0;
            if (remainingMs >= 1.0 && remainingMs < kKeepPlayingMs)
                keep = (m_flags & kLoop) == 0;
        }
        if (!keep) {
            StopPlaying();
        } else {
            FileBase* fb = owningFile();
            auto* scene = dynamic_cast<ISceneGraph*>(fb);
            // The node was switched off before an update could start its sound. Starting it here
            // provides the channel that the clone below takes over.
            if (m_playStatus == kWaiting && scene != nullptr && scene->IsActive() &&
                ModeProtocol::rt_Mode != 1) {
                QX_LOG(AppLog::kInfo, "audio", "IAudioTrack", "onActiveTraversal",
                       "HIT Special CASE of audio activated then quickly de-actived with dontCut flag set.");
                startPlaying();
            }
            // Done before the copy is made, so the clone inherits no actor and does not go on
            // moving a mouth that this node has given up.
            clearSpeechState();
            if (m_playStatus == kPlaying && m_channel) {
                auto* clone = new IAudioTrack2(*this);
                // The clone takes over the playing source and channel, and this track lets go of
                // both so that its own stop or destruction cannot cut the sound. The status is
                // assigned directly, without setPlayStatus, so this node reports no finish.
                clone->m_dataSource = m_dataSource;
                clone->m_channel = m_channel;
                clone->setParent(nullptr);
                clone->setFileBaseLink(fb);
                m_dataSource = nullptr;
                m_channel = nullptr;
                m_playStatus = kFinished;
                dynTrackList().push_front(DynAudioData(clone, fb));
                LOG_REL(3, "==>IAudioTrack.deActivating Adding to dynTrackList size=%d.",
                        static_cast<int>(dynTrackList().size()));
            }
        }
        m_mouthPos = ~0u;
        m_lastPhonemeValid = false;
        m_viseme.clear();
    }
    // Both StopPlaying and the hand-over leave the track finished, so the abort goes out only for
    // a track that reached neither, such as one still waiting with the do-not-cut flag in an
    // inactive scene.
    if (DoesSendOnFinished() && m_playStatus != kFinished) {
        ChildNotification n(this, ChildNotification::kTaskAborted);
        SendChildNotification(n);
    }
    ISceneGNode::onActiveTraversal(false);
}

// Plays a part of the sound on a detached clone and leaves this track as it is. Both times count
// in milliseconds from this track's own start.
void IAudioTrack2::playChunk(unsigned int from, unsigned int to) {
    auto* clone = new IAudioTrack2(*this);
    clone->setParent(nullptr);
    clone->setFileBaseLink(owningFile());
    clone->m_startingTime = m_startingTime + static_cast<int>(from);
    // As an unsigned number an end of -1 is the largest value, so it never limits the chunk. Start
    // 1000 with from 200 and to 700 gives 1200 to 1700; with an end of 1500 the chunk stops at
    // 1500. A to of ~0 keeps the track's end.
    const auto end = static_cast<uint32_t>(m_endingTime);
    const auto wanted = static_cast<uint32_t>(m_startingTime) + to;
    clone->m_endingTime = to == ~0u || end < wanted ? m_endingTime : static_cast<int>(wanted);
    // The copied status may be finished or playing, neither of which fits a clone that has yet to
    // start.
    clone->m_playStatus = kWaiting;
    dynTrackList().push_front(DynAudioData(clone, owningFile()));
    clone->load();
    // Null both when the load failed and when the source is not a buffered one; the clone is then
    // not started here and stays with the list, which deletes it later.
    auto* buffered = dynamic_cast<QXAudio::IAudioDataSourceBuffered*>(clone->m_dataSource.get());
    QXAudio::QXAudioEngine* e = engine();
    if (buffered != nullptr && e != nullptr) {
        // The buffer is as large as the whole source and is attached before the start, so the
        // channel finds it in place.
        auto buffer =
            e->CreateAudioDataBuffer(QXAudio::kDataSourceLocationMemory, buffered->GetTotalSizeInBytes());
        buffered->AttachBuffer(buffer);
        clone->startPlaying();
    }
}

// Properties.

unsigned int IAudioTrack2::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // A property handled here adds one entry and counts as 1; an unknown one goes to the base
    // class at the end.
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_Finished || info == &g_PropDef_Completed)
        return add(IVariant(m_playStatus == kFinished));
    if (info == &g_PropDef_Pan)
        return add(IVariant(GetPan()));
    if (info == &g_PropDef_Frequency)
        return add(IVariant(GetFrequency()));
    if (info == &g_PropDef_Length)
        return add(IVariant(static_cast<int>(GetLength())));
    if (info == &g_PropDef_Flags)
        return add(IVariant(static_cast<int>(getFlags())));
    if (info == &g_PropDef_ActorNode)
        return add(IVariant(*getActorNode()));
    if (info == &g_PropDef_MouthNode)
        return add(IVariant(*getMouthNode()));
    if (info == &g_PropDef_Filename)
        return add(IVariant(m_fileRef.GetCacheName()));
    if (info == &g_PropDef_Version)
        return add(IVariant(static_cast<int>(Version())));
    if (info == &g_PropDef_MouthPos)
        return add(IVariant(static_cast<int>(m_mouthPos)));
    if (info == &g_PropDef_WordSpoken)
        return add(IVariant(m_wordSpoken));
    if (info == &g_PropDef_Wave)
        return add(IVariant(99));
    if (info == &g_PropDef_Volume)
        return add(IVariant(GetVolume()));
    if (info == &g_PropDef_StartingTime)
        return add(IVariant(GetStartingTime()));
    if (info == &g_PropDef_EndingTime)
        return add(IVariant(GetEndingTime()));
    if (info == &g_PropDef_SendOnFinished)
        return add(IVariant(DoesSendOnFinished()));
    if (info == &g_PropDef_Viseme)
        return add(IVariant(m_viseme));
    if (info == &g_PropDef_OpusReEncode)
        return add(IVariant(1));
    if (info == &g_PropDef_OpusStreamSize)
        return add(IVariant(static_cast<int>(m_opusStreamSize)));
    if (info == &g_PropDef_AudioTrackChannels) {
        // The channel count is known only while a source is loaded; before that the answer is
        // "Mono".
        const QXAudio::AudioFormat* f = m_dataSource ? m_dataSource->GetAudioFormat() : nullptr;
        return add(IVariant(QXString<char>(f != nullptr && f->numChannels == 2 ? "Stereo" : "Mono")));
    }
    if (info == &g_PropDef_AudioGroup)
        return add(IVariant(m_audioGroup));
    if (info == &g_PropDef_OnAudioTrackPlayNotificaitonDelegate)
        return add(IVariant(m_playNotificationDelegate));
    return ISceneGNode::Get(info, out, as);
}

// Handles one property and moves the iterator past it. A property not known here goes to the base
// class with the iterator unmoved, so that it is not skipped.
unsigned int IAudioTrack2::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant value = it->value;
    if (info == &g_PropDef_Pan) {
        SetPan(value.toInt32());
    } else if (info == &g_PropDef_Frequency) {
        SetFrequency(value.toInt32());
    } else if (info == &g_PropDef_Flags) {
        setFlags(static_cast<uint32_t>(value.toInt32()));
    } else if (info == &g_PropDef_ActorNode) {
        // Names are interned first because the speech info holds bare pointers to shared strings
        // and not copies.
        const QXString<char>* name = UniqueString::Get(value.toString());
        setActorNode(name);
    } else if (info == &g_PropDef_MouthNode) {
        const QXString<char>* name = UniqueString::Get(value.toString());
        setMouthNode(name);
    } else if (info == &g_PropDef_Volume) {
        SetVolume(value.toInt32());
    } else if (info == &g_PropDef_StartingTime) {
        SetStartingTime(value.toInt32());
    } else if (info == &g_PropDef_EndingTime) {
        SetEndingTime(value.toInt32());
    } else if (info == &g_PropDef_SendOnFinished) {
        if (value.toBool())
            m_subclassWord |= kSendsOnFinished;
        else
            m_subclassWord &= static_cast<uint16_t>(~kSendsOnFinished);
    } else if (info == &g_PropDef_OpusReEncode) {
        // accepted without effect
    } else if (info == &g_PropDef_AudioGroup) {
        m_audioGroup = value.toInt32();
    } else if (info == &g_PropDef_OnAudioTrackPlayNotificaitonDelegate) {
        m_playNotificationDelegate = value.toString();
        onPropertyChanged(info);
    } else {
        return ISceneGNode::Set(it, end);
    }
    ++it;
    return 1;
}

bool IAudioTrack2::Get(VDictionary& out, bool all) {
    // Adds the properties of this class's own table before the base class adds its own; only the
    // base class's result is returned.
    GetProp(GetClassInfoS().m_props, out, all);
    return ISceneGNode::Get(out, all);
}

bool IAudioTrack2::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return ISceneGNode::Set(in);
}
