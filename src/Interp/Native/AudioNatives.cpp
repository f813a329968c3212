/*
 * Lets scripts record, look up audio channels, hang processors on them and collect what those
 * processors produce. Each native turns its handles into objects first, then acts and pushes its
 * result. Channels belong to the engine's pool and are checked against it on each use, while
 * processors are counted objects that ScriptAudioObjects keeps alive for scripts, so their handles
 * have to be given out through its hold. Processor results reach scripts either by polling a
 * playing channel or as an object built by createAPNotificationData; both fill the same script
 * class.
 */
#include "Interp/Native/AudioNatives.h"

#include <cstring>
#include <string>
#include <vector>

#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AudioEngineMix/Source/audio_processors/AP_Fuzz.h"
#include "AudioEngineMix/Source/audio_processors/AP_PeakRMS.h"
#include "AudioEngineMix/Source/audio_processors/AP_Resampler.h"
#include "AudioEngineMix/Source/audio_processors/AP_Tremolo.h"
#include "AudioEngineMix/Source/audio_processors/AP_Writer.h"
#include "AudioEngineMix/Source/core/AudioEffectFacade.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "AudioEngineMix/Source/core/Resampler_speex.h"
#include "AudioEngineMix/Source/writers/AudioWriter_Wav.h"
#include "Interp/Native/NativeCall.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

using QXAudio::IAudioChannel;
using QXAudio::IAudioProcessor;
using QXAudio::RefCountedPtr;

// Keeps a counted reference beside the handle, since the handle itself counts for nothing. A null
// processor gives handle 0. Holding one twice adds no second reference, because emplace leaves an
// existing key as it is.
int32_t ScriptAudioObjects::hold(NativeInterface::NativeResource& table, const RefCountedPtr<IAudioProcessor>& p) {
    if (!p)
        return 0;
    // Sweeping first cannot drop the processor being held: if it is already in the map, the map
    // and the caller's pointer make its count at least 2.
    prune(table);
    m_held.emplace(p.get(), p);
    return table.getHandle(static_cast<const void*>(p.get()), ScriptHandles::kAudioProcessor);
}

// Drops the processors that nothing but this map refers to any more. A script's handle is not a
// reference: once a processor has left its channel and no one else has it, the next hold ends it,
// even if a script still keeps the number.
void ScriptAudioObjects::prune(NativeInterface::NativeResource& table) {
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->second->GetReferenceCount() == 1) {
            // The handle is forgotten before the erase destroys the object. Otherwise the table
            // would name freed memory, and a new object at the same address could be taken for the
            // old one.
            table.forget(static_cast<const void*>(it->first));
            // Erasing makes the iterator invalid, so the loop goes on from the one returned and
            // steps forward itself only in the other branch.
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
}

// Made on first use, so a bridge that never hands out a processor carries no map.
ScriptAudioObjects& NativeInterface::audioObjects() {
    if (m_audioObjects == nullptr)
        m_audioObjects = std::make_unique<ScriptAudioObjects>();
    return *m_audioObjects;
}

namespace audionatives {

namespace {

// The highest output rate a script may ask a resampler for.
constexpr int32_t kMaxResamplerRate = 384000;

// The class and field names used to fill a notification object. They must match the script class
// exactly, because fields are looked up by these names.
struct AudioNames {
    const QXString<char>* notificationClass = UniqueString::Get("com.orrindal.AP_NotificationData");
    const QXString<char>* numChannels = UniqueString::Get("m_numChannels");
    const QXString<char>* data = UniqueString::Get("m_data");
    const QXString<char>* processor = UniqueString::Get("m_audioProcessorPtr");
};

// A static inside the function is built at the first call, not at program start, so it does not
// depend on the order in which other statics are set up.
const AudioNames& audioNames() {
    static const AudioNames names;
    return names;
}

// Null without a runtime or without an engine. A native that already has a channel from channelArg
// may use the result untested, because a channel is found only when there is an engine.
QXAudio::QXAudioEngine* engineOf(const NativeCall& call) {
    IRuntime* runtime = call.bridge().m_runtime;
    return runtime != nullptr ? runtime->GetAudioEngine() : nullptr;
}

// The channel of the running engine's pool that `handle` names; null for 0 or a handle naming no such channel.
IAudioChannel* poolChannel(const NativeCall& call, int32_t handle) {
    if (handle == 0)
        return nullptr;
    // The lookup asks for no kind, so the pointer may be to anything. It is only compared below,
    // never dereferenced; what is returned comes from the pool.
    const void* pointer = call.bridge().m_resources.getPointer(handle);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    if (pointer == nullptr || engine == nullptr)
        return nullptr;
    for (int i = 0, n = engine->GetNumberOfAudioChannels(); i < n; ++i)
        if (IAudioChannel* channel = engine->GetAudioChannel(i); channel == pointer)
            return channel;
    return nullptr;
}

// The channel argument in `slot`; a handle that names no channel of the engine fails the call.
IAudioChannel& channelArg(const NativeCall& call, uint32_t slot) {
    // Relies on call.fail not returning, since the line after it dereferences the channel. Natives
    // that call this first therefore stop before they change anything.
    IAudioChannel* channel = poolChannel(call, call.i(slot));
    if (channel == nullptr)
        call.fail(call.i(slot) == 0 ? "handle 0" : "a handle that names no audio channel");
    return *channel;
}

// Registers the IAudioChannel address, the one poolChannel compares with. A pointer to a derived
// class could have another address and would then not be found again.
int32_t channelHandle(const NativeCall& call, IAudioChannel* channel) {
    return call.bridge().m_resources.getHandle(static_cast<const void*>(channel), ScriptHandles::kAudioChannel);
}

// Processor handles go through hold rather than straight to getHandle, so that the object lives on
// while the map refers to it.
int32_t holdProcessor(const NativeCall& call, const RefCountedPtr<IAudioProcessor>& processor) {
    NativeInterface& bridge = call.bridge();
    return bridge.audioObjects().hold(bridge.m_resources, processor);
}

// An entry of a channel of the running engine that is `pointer`, with a counted reference; null when none is.
RefCountedPtr<IAudioProcessor> findEntry(const NativeCall& call, const void* pointer) {
    // Goes through the processors of every channel and compares addresses only, so a pointer to
    // something already destroyed does no harm here. The counted reference keeps the match alive
    // while the caller uses it.
    if (QXAudio::QXAudioEngine* engine = engineOf(call))
        for (int i = 0, n = engine->GetNumberOfAudioChannels(); i < n; ++i)
            if (IAudioChannel* channel = engine->GetAudioChannel(i))
                for (int k = 0, m = channel->GetNumProcessors(); k < m; ++k)
                    if (RefCountedPtr<IAudioProcessor> entry = channel->GetAudioProcessor(k);
                        entry.get() == pointer)
                        return entry;
    return RefCountedPtr<IAudioProcessor>();
}

// The processor or entry argument in `slot`. Handles the bridge gave out are held and so alive; a handle the
// runtime gave a listener for an entry (of no kind yet) is honoured while the entry is in a channel's list.
// Any other handle fails the call.
IAudioProcessor& processorArg(const NativeCall& call, uint32_t slot) {
    const int32_t handle = call.i(slot);
    NativeInterface::NativeResource& table = call.bridge().m_resources;
    void* pointer = nullptr;
    // The kinds of failure are told apart so that the script's error says what is wrong. The cases
    // without a break rely on call.fail not returning.
    switch (table.lookup(handle, ScriptHandles::kAudioProcessor, pointer)) {
    case NativeInterface::NativeResource::Lookup::kFound:
        // The stored pointer is the IAudioProcessor address that hold registered, which is what
        // makes this cast from an untyped pointer right.
        return *static_cast<IAudioProcessor*>(pointer);
    case NativeInterface::NativeResource::Lookup::kNone:
        call.fail(handle == 0 ? "handle 0" : "a handle never given out");
    case NativeInterface::NativeResource::Lookup::kDead:
        call.fail("the handle's audio processor was destroyed");
    case NativeInterface::NativeResource::Lookup::kOtherKind:
        break;
    }
    NativeInterface::NativeResource::Entry entry;
    // A pointer registered without a kind is not cast. It must first turn up among the channels'
    // entries, and the object found there is used.
    if (table.entry(handle, entry) && entry.m_kind == ScriptHandles::kOther)
        if (RefCountedPtr<IAudioProcessor> found = findEntry(call, entry.m_pointer)) {
            // Holding comes before the return: the local reference ends with this block, and the
            // map's own reference keeps the returned object alive.
            holdProcessor(call, found);
            return *found;
        }
    call.fail("the handle names another kind of object");
}

// Adds a processor the native made; its handle, or 0 when the channel refused it (nothing then owns it).
uint32_t addMade(const NativeCall& call, IAudioChannel& channel, const RefCountedPtr<IAudioProcessor>& processor) {
    // The handle given back names the processor that was made, while
    // AudioChannel__getAudioProcessor gives out the channel's entry for it. These are two objects
    // with two handles.
    if (!channel.AddAudioProcessor(processor))
        return call.pushInt(0);
    return call.pushInt(holdProcessor(call, processor));
}

void logRecording(const char* text) {
    QX_LOG(AppLog::kError, "RT", "NativeInterface", "AudioEngine_startRecording", text);
}

} // namespace

// Makes the full path for a recording, with the file placed in the upload directory. On false the
// path is left untouched.
bool writerPath(const QXString<char>& name, QXString<char>& path) {
    // Only the file name of the script's text is kept, so directories in it have no say in where
    // the recording goes.
    QXString<char> file = IPath::fileName(name);
    // An empty name, "." and ".." name no file, so they are refused before a path is built.
    if (file.empty() || file == "." || file == "..")
        return false;
    // A name without an extension gets one: "take1" becomes "take1.wav", while "take1.abc" stays
    // as it is.
    if (IPath::extension(file).empty())
        file += ".wav";
    path = IPath::combine(IAppFramework::UploadDir(), file);
    return true;
}

// ---- com.orrindal.AudioEngine ----

uint32_t AudioEngine__hasMicrophone(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    // Makes the same engine call as AudioEngine__releaseMicrophoneDataSource, so whatever that
    // call does there also happens when a script merely asks. 2 is the answer that counts as a
    // usable microphone.
    return call.pushBool(engine != nullptr && engine->HasInputDevice(false) == 2);
}

uint32_t AudioEngine__isRecording(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    return call.pushBool(engine != nullptr && engine->IsRecording());
}

uint32_t AudioEngine__startRecording(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The recording plays on the channel: a handle naming none fails the call before anything starts.
    IAudioChannel& channel = channelArg(call, 0);
    // Needs no null test: channelArg has just found the channel in this engine's pool.
    QXAudio::QXAudioEngine* engine = engineOf(call);
    // Tested before the microphone, so a second start answers 2 whether or not there is an input
    // device. The other answers are 1 for no microphone and 0 for a start.
    if (engine->IsRecording()) {
        logRecording("Attempting to start recording while already recording.");
        return call.pushInt(2);
    }
    if (engine->HasInputDevice(false) == 2) {
        (void)engine->StartRecording(&channel);
        // 0 says that the start was asked for; the engine's own result is not passed on.
        return call.pushInt(0);
    }
    logRecording("Attempting to start recording when a microphone is not available.");
    return call.pushInt(1);
}

uint32_t AudioEngine__stopRecording(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // 0 stops whichever channel plays the recording; another handle must name a channel.
    IAudioChannel* channel = call.i(0) == 0 ? nullptr : &channelArg(call, 0);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    if (engine != nullptr && engine->IsRecording())
        engine->StopRecording(channel);
    // 0 is answered even when nothing was recording, so it does not show that a recording was
    // ended.
    return call.pushInt(0);
}

uint32_t AudioEngine__acquireMicrophoneDataSource(NativeInterface& bridge, uint32_t sp,
                                                  std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    if (engine == nullptr)
        return call.pushInt(1);
    // Asked first so that the device is not probed in the middle of a recording. The native's own
    // answers are 1 for no engine and 5 for a recording under way; otherwise the engine's number
    // is passed on.
    if (engine->IsRecording())
        return call.pushInt(5);
    return call.pushInt(engine->HasInputDevice(true));
}

// Gives the device back by asking the engine again with false. The answer is dropped, and the
// script gets 0 in every case.
uint32_t AudioEngine__releaseMicrophoneDataSource(NativeInterface& bridge, uint32_t sp,
                                                  std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    if (QXAudio::QXAudioEngine* engine = engineOf(call))
        (void)engine->HasInputDevice(false);
    return call.pushInt(0);
}

uint32_t AudioEngine__getNumAudioChannels(NativeInterface& bridge, uint32_t sp,
                                          std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    return call.pushInt(engine != nullptr ? engine->GetNumberOfAudioChannels() : 0);
}

uint32_t AudioEngine__getAudioChannel(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    const int32_t index = call.i(0);
    // An index out of range, or no engine, gives handle 0 and no failure. Passing that 0 on to a
    // channel native does fail the call, so scripts should test it.
    if (engine == nullptr || index < 0 || index >= engine->GetNumberOfAudioChannels())
        return call.pushInt(0);
    return call.pushInt(channelHandle(call, engine->GetAudioChannel(index)));
}

uint32_t AudioEngine__getAvailableAudioChannel(NativeInterface& bridge, uint32_t sp,
                                               std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    if (engine == nullptr)
        return call.pushInt(0);
    // The counted pointer covers only this call. The handle keeps no reference; it works later
    // because the channel is found in the pool again.
    const RefCountedPtr<IAudioChannel> channel = engine->FindAvailableAudioChannel();
    return call.pushInt(channel ? channelHandle(call, channel.get()) : 0);
}

// Changes nothing: the handle is looked up and the result dropped, so the channel stays in the
// pool and its handle goes on working. A wrong handle passes quietly, because poolChannel, unlike
// channelArg, does not fail the call.
uint32_t AudioEngine__releaseAudioChannel(NativeInterface& bridge, uint32_t sp,
                                          std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    (void)poolChannel(call, call.i(0));
    return call.pushInt(0);
}

uint32_t AudioEngine__play(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // A copy of the track plays (it may load, so the result is written through the stack afresh).
    call.resolve<IAudioTrack2>(0)->playChunk(0, 0xFFFFFFFFu);
    return call.pushInt(0);
}

uint32_t AudioEngine__getOutputSampleRate(NativeInterface& bridge, uint32_t sp,
                                          std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    // The rate is the engine's own format; 0 means there is no engine.
    return call.pushInt(engine != nullptr ? engine->GetAudioFormat().sampleRate : 0);
}

// ---- com.orrindal.AudioChannel ----

uint32_t AudioChannel__getParameter(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    float value = 0.0f;
    // Numbers 1 to 3 can also be set through AudioChannel__setParameter; 4 to 7 are read only. An
    // unknown number leaves the value at 0, which a script cannot tell from a real 0.
    switch (call.i(1)) {
    case 1: value = channel.GetVolume(); break;
    case 2: value = channel.GetPan(); break;
    case 3: value = channel.GetPitchScaleFactor(); break;
    // The result is a single float for all numbers, so yes and no are given as 1 and 0.
    case 4: value = channel.IsPlaying() ? 1.0f : 0.0f; break;
    case 5: value = channel.IsAvailable() ? 1.0f : 0.0f; break;
    // A channel that is available reports 0 instead of whatever time the channel would still give.
    case 6: value = channel.IsAvailable() ? 0.0f : float(channel.GetTimePlayed()); break;
    case 7: value = float(channel.GetOutputAudioFormat().sampleRate); break;
    default: break;
    }
    return call.pushFloat(value);
}

uint32_t AudioChannel__setParameter(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    const float value = call.f(2);
    switch (call.i(1)) {
    case 1: channel.SetVolume(value); break;
    case 2: channel.SetPan(value); break;
    case 3: channel.SetPitchScaleFactor(value); break;
    default: break;
    }
    // Answers the value passed in, not the one before it, and does so even for a number that sets
    // nothing. The setters of AudioProcessor and the auto-dispose setter answer the old value
    // instead.
    return call.pushFloat(value);
}

uint32_t AudioChannel__getChannelId(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(channelArg(call, 0).GetChannelId()));
}

uint32_t AudioChannel__getNumAudioProcessors(NativeInterface& bridge, uint32_t sp,
                                             std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(channelArg(call, 0).GetNumProcessors());
}

uint32_t AudioChannel__getAudioProcessor(NativeInterface& bridge, uint32_t sp,
                                         std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    const int32_t index = call.i(1);
    // An index outside the list gives handle 0. The list can change between the count and this
    // call, so a script should test the result.
    if (index < 0 || index >= channel.GetNumProcessors())
        return call.pushInt(0);
    // What is handed out is the channel's entry. While the channel lists it, the map is not its
    // last owner; after removal, a later hold can end the handle.
    return call.pushInt(holdProcessor(call, channel.GetAudioProcessor(index)));
}

uint32_t AudioChannel__insertAudioProcessor(NativeInterface& bridge, uint32_t sp,
                                            std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    // Both handles are resolved before the channel is touched. The count lives in the processor
    // itself, so making a new counted pointer from the reference adds a reference and not a second
    // owner.
    IAudioProcessor& processor = processorArg(call, 1);
    (void)channel.AddAudioProcessor(RefCountedPtr<IAudioProcessor>(&processor));
    // 0 is pushed whether the channel took the processor or refused it;
    // AudioChannel__getNumAudioProcessors can show the difference.
    return call.pushInt(0);
}

uint32_t AudioChannel__removeAudioProcessor(NativeInterface& bridge, uint32_t sp,
                                            std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    // The map still has a reference, so removing the processor does not destroy it during this
    // call. A later hold drops it if nothing else refers to it.
    IAudioProcessor& processor = processorArg(call, 1);
    (void)channel.RemoveAudioProcessor(RefCountedPtr<IAudioProcessor>(&processor));
    return call.pushInt(0);
}

uint32_t AudioChannel__setAudioProcessorAutoDispose(NativeInterface& bridge, uint32_t sp,
                                                    std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    // Read before the change, so that a script can put the earlier setting back.
    const bool old = channel.GetAudioProcessorDisposeOnFinish();
    channel.SetAudioProcessorDisposeOnFinish(call.b(1));
    return call.pushBool(old);
}

uint32_t AudioChannel__getAudioProcessorAutoDispose(NativeInterface& bridge, uint32_t sp,
                                                    std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(channelArg(call, 0).GetAudioProcessorDisposeOnFinish());
}

uint32_t AudioChannel__insertAudioProcessor_Resampler(NativeInterface& bridge, uint32_t sp,
                                                      std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    const int32_t rate = call.i(1);
    // The rate is turned into an unsigned number below, where -1 would become 4294967295. 48000
    // and 384000 pass; 0 and 384001 are refused.
    if (rate <= 0 || rate > kMaxResamplerRate) {
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "AudioChannel_insertAudioProcessor_Resampler",
               "Refusing a resampler output rate of " << rate);
        return call.pushInt(0);
    }
    // The input side is the channel's own output rate, taken now, so the script chooses just the
    // rate that comes out.
    const auto inRate = unsigned(channel.GetOutputAudioFormat().sampleRate);
    RefCountedPtr<IAudioProcessor> processor(new QXAudio::AP_Resampler(
        std::make_unique<QXAudio::Resampler_speex>(1, inRate, unsigned(rate), 4)));
    return addMade(call, channel, processor);
}

uint32_t AudioChannel__insertAudioProcessor_Tremolo(NativeInterface& bridge, uint32_t sp,
                                                    std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    RefCountedPtr<IAudioProcessor> processor(new QXAudio::AP_Tremolo());
    // Set before the processor is added, because the channel's entry copies the parameters at that
    // moment. AudioChannel__insertAudioProcessor_Fuzz keeps the same order.
    processor->SetParameter(0, call.f(1));
    return addMade(call, channel, processor);
}

uint32_t AudioChannel__insertAudioProcessor_Fuzz(NativeInterface& bridge, uint32_t sp,
                                                 std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    RefCountedPtr<IAudioProcessor> processor(new QXAudio::AP_Fuzz());
    processor->SetParameter(0, call.f(1));
    processor->SetParameter(1, call.f(2));
    return addMade(call, channel, processor);
}

uint32_t AudioChannel__insertAudioProcessor_PeakRMS(NativeInterface& bridge, uint32_t sp,
                                                    std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    RefCountedPtr<IAudioProcessor> processor(new QXAudio::AP_PeakRMS());
    // Does what addMade does, written out here because the parameter has to be set between adding
    // and handing out.
    if (!channel.AddAudioProcessor(processor))
        return call.pushInt(0);
    // Set on the processor itself after the entry copied the parameters: the entry still reads the default.
    processor->SetParameter(0, 1.0f / 30.0f);
    // This handle reads the parameter back as about 0.033, while the entry from
    // AudioChannel__getAudioProcessor reads the default.
    return call.pushInt(holdProcessor(call, processor));
}

uint32_t AudioChannel__insertAudioProcessor_Writer(NativeInterface& bridge, uint32_t sp,
                                                   std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    const QXString<char> name = call.string(1);
    const bool closeOnFinish = call.b(2);
    QXAudio::QXAudioEngine* engine = engineOf(call);
    QXString<char> path;
    // The name is settled before a writer is made, so a refused name adds nothing to the channel.
    if (!writerPath(name, path)) {
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "AudioChannel_insertAudioProcessor_Writer",
               "Refusing the recording file name '" << name << "'");
        return call.pushInt(0);
    }
    // The writer is the WAV one whatever extension the script gave, since writerPath leaves an
    // existing extension alone. The engine needs no null test after channelArg.
    RefCountedPtr<QXAudio::IAudioWriter> writer(new QXAudio::AudioWriter_Wav(engine->GetBGServices()));
    RefCountedPtr<IAudioProcessor> processor(new QXAudio::AP_Writer(path, closeOnFinish, writer));
    return addMade(call, channel, processor);
}

uint32_t AudioChannel__removeAllAudioProcessors(NativeInterface& bridge, uint32_t sp,
                                                std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    channelArg(call, 0).RemoveAllAudioProcessors();
    return call.none();
}

uint32_t AudioChannel__hasAudioProcessorReturnData(NativeInterface& bridge, uint32_t sp,
                                                   std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Counts the queues, not the results waiting in them, so it can be above 0 while
    // AudioChannel__getNextAudioProcessorReturnData finds nothing.
    return call.pushInt(int32_t(channelArg(call, 0).GetAudioProcessorsReturnData().size()));
}

// Takes one result per call and writes it into the script's own object. A script calls it until it
// answers false; the object is then left unchanged.
uint32_t AudioChannel__getNextAudioProcessorReturnData(NativeInterface& bridge, uint32_t sp,
                                                       std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioChannel& channel = channelArg(call, 0);
    const AudioNames& names = audioNames();
    const uint32_t target = call.object(1, names.notificationClass);
    // Every field is found before anything is taken from the queues.
    const uint32_t numChannelsSlot = call.fieldSlot(target, names.numChannels);
    const uint32_t dataSlot = call.fieldSlot(target, names.data);
    const uint32_t processorSlot = call.fieldSlot(target, names.processor);
    // A channel that is not playing gives nothing, even if results are still queued. The object
    // was checked above, so a wrong one fails the call on a silent channel too.
    if (!channel.IsPlaying())
        return call.pushBool(false);
    QXAudio::AudioProcessorDataOut record;
    RefCountedPtr<IAudioProcessor> entry;
    // Takes the first record found, so an earlier queue is emptied before a later one gets its
    // turn. With two records in the first queue and one in the second, three calls give first,
    // first, second, and the fourth answers false if nothing new has come.
    for (auto& [processor, queue] : channel.GetAudioProcessorsReturnData())
        if (processor && queue != nullptr && queue->try_dequeue(record)) {
            entry = processor;
            break;
        }
    if (!entry)
        return call.pushBool(false);
    const auto count = uint32_t(record.data.size());
    const int array = call.machine().NewArray(count, Interpreter::kFloat);
    // The record has already left its queue here, so it is lost if the array cannot be made.
    if (array <= 0)
        call.fail("no float array for the processor's result");
    std::memcpy(call.machine().m_handles[array].m_object->m_data, record.data.data(), count * sizeof(float));
    // The entry's handle is written as it is: the same handle each time, so copies a script keeps stay valid.
    call.setFieldAt(target, numChannelsSlot, uint32_t(channel.GetOutputAudioFormat().numChannels));
    // The new array is reachable from a script object only from this store on.
    call.setFieldAt(target, dataSlot, uint32_t(array));
    call.setFieldAt(target, processorSlot, uint32_t(holdProcessor(call, entry)));
    return call.pushBool(true);
}

// ---- com.orrindal.AudioProcessor ----

uint32_t AudioProcessor__getType(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(processorArg(call, 0).GetName());
}

uint32_t AudioProcessor__getParameterAsFloat(NativeInterface& bridge, uint32_t sp,
                                             std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(processorArg(call, 0).GetParameter(call.i(1)));
}

// Acts on the object the handle names. A value set through the handle of an insert native goes to
// the processor itself, and the channel's entry keeps the parameters it copied when the processor
// was added.
uint32_t AudioProcessor__setParameterAsFloat(NativeInterface& bridge, uint32_t sp,
                                             std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioProcessor& processor = processorArg(call, 0);
    const int32_t id = call.i(1);
    // Read before the set, because the old value is the answer. The text version below keeps the
    // same order.
    const float old = processor.GetParameter(id);
    processor.SetParameter(id, call.f(2));
    return call.pushFloat(old);
}

uint32_t AudioProcessor__getParameterAsString(NativeInterface& bridge, uint32_t sp,
                                              std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(processorArg(call, 0).GetParameterAsString(call.i(1)));
}

uint32_t AudioProcessor__setParameterAsString(NativeInterface& bridge, uint32_t sp,
                                              std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioProcessor& processor = processorArg(call, 0);
    const int32_t id = call.i(1);
    const QXString<char> old = processor.GetParameterAsString(id);
    processor.SetParameter(id, call.string(2));
    return call.pushString(old);
}

uint32_t AudioProcessor__getEnabled(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(processorArg(call, 0).IsEnabled());
}

uint32_t AudioProcessor__setEnabled(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioProcessor& processor = processorArg(call, 0);
    const bool old = processor.IsEnabled();
    processor.EnableProcessing(call.b(1));
    return call.pushBool(old);
}

namespace {

// The listener of a registration: the scene graph the handle names, as the runtime's dispatch reads it back.
void* listenerArg(const NativeCall& call, uint32_t slot) {
    // An untyped pointer forgets its class. With several base classes, the ISceneGNode part can
    // have another address than the ISceneGraph one, so the conversion must happen before the type
    // is lost.
    return static_cast<ISceneGNode*>(call.resolve<ISceneGraph>(slot));
}

} // namespace

// The listener and the method text together make up a registration. Unregistering builds both in
// the same way, so a script must pass the same scene and the same text to end it.
uint32_t AudioProcessor__registerForNotifications(NativeInterface& bridge, uint32_t sp,
                                                  std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioProcessor& processor = processorArg(call, 0);
    void* listener = listenerArg(call, 1);
    const QXString<char> method = call.string(2);
    return call.pushBool(processor.RegisterForNotifications(listener, std::string(method.c_str())));
}

uint32_t AudioProcessor__unregisterForNotifications(NativeInterface& bridge, uint32_t sp,
                                                    std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IAudioProcessor& processor = processorArg(call, 0);
    void* listener = listenerArg(call, 1);
    const QXString<char> method = call.string(2);
    return call.pushBool(processor.UnregisterForNotifications(listener, std::string(method.c_str())));
}

// ---- com.orrindal.AudioFileWriterAP ----

uint32_t AudioFileWriterAP__abortWriting(NativeInterface& bridge, uint32_t sp,
                                         std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Kept as a pointer because it may be moved from the entry to the processor inside it. Both
    // kinds of handle work: the one from the insert native and the one from
    // AudioChannel__getAudioProcessor.
    IAudioProcessor* processor = &processorArg(call, 0);
    // A channel's entry stands for its Writer.
    if (auto* entry = dynamic_cast<QXAudio::AudioEffectFacade*>(processor))
        processor = entry->GetProcessor().get();
    // Also fails for a null pointer, so an entry without a processor ends in the log like one of
    // another type. The script gets 0 either way.
    if (auto* writer = dynamic_cast<QXAudio::AP_Writer*>(processor))
        writer->AbortWriting();
    else
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "AudioFileWriterAP_abortWriting",
               "The processor is not a Writer");
    return call.pushInt(0);
}

} // namespace audionatives

// Builds the object that a listener is given and returns its place among the machine's handles, or
// 0 when it cannot be made. The entry arrives untyped and is cast to IAudioProcessor, so the
// caller must pass exactly that address.
int NativeInterface::createAPNotificationData(int channels, const std::vector<float>& values, void* entry) {
    Interpreter& machine = *m_interpreter;
    const audionatives::AudioNames& names = audionatives::audioNames();
    const int array = machine.NewArray(uint32_t(values.size()), Interpreter::kFloat);
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (array > 0 && !values.empty())
        std::memcpy(machine.m_handles[array].m_object->m_data, values.data(), values.size() * sizeof(float));
    const int object = machine.NewObj(names.notificationClass, false, IVariant(0));
    if (object <= 0)
        return 0;
    // The entry is held like every processor the bridge hands scripts.
    const int32_t handle =
        audioObjects().hold(m_resources, RefCountedPtr<IAudioProcessor>(static_cast<IAudioProcessor*>(entry)));
    putField(machine.m_handles[object], names.numChannels, uint32_t(channels));
    // When no array could be made, the field gets 0 and the object is still delivered; a negative
    // result would otherwise turn into a large unsigned number. The polling native fails the call
    // in that case instead.
    putField(machine.m_handles[object], names.data, uint32_t(array > 0 ? array : 0));
    putField(machine.m_handles[object], names.processor, uint32_t(handle));
    return object;
}
