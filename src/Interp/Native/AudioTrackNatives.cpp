// The natives of com.orrindal.AudioTrack: playing, volume, pan and frequency, the played and silent windows, the
// actor whose mouth follows the track, and the timed phonemes and words of a spoken track. The receiver handle
// (slot 0) names an audio track; the track clamps what it is given and does the work.
#include <memory>

#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/LWVAudio.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// The play flag `play` sets before it starts the track.
constexpr uint32_t kScriptPlayFlag = 0x4000;

// Resolves the receiver afresh on each call, so no track pointer is kept from one native to the
// next. Callers use the result without a null test and so rely on resolve to yield a real track.
IAudioTrack2* audioTrack(const NativeCall& call) {
    return call.resolve<IAudioTrack2>(0);
}

// Fills a phoneme target (slot 2): its fields are found before the look-up, then written as found (zeros when
// the look-up found nothing), and the look-up's result is pushed.
template <class Lookup>
uint32_t fillPhoneme(const NativeCall& call, Lookup lookup) {
    IAudioTrack2* track = audioTrack(call);
    // Slot 2 is the object the script wants filled; slot 1, the index or time, was already read by
    // the caller and sits inside the lookup.
    const uint32_t target = call.object(2, call.machine().m_loader.m_objectName);
    const uint32_t start = call.fieldSlot(target, UniqueString::Get("startTimeMS"));
    const uint32_t end = call.fieldSlot(target, UniqueString::Get("endTimeMS"));
    const uint32_t code = call.fieldSlot(target, UniqueString::Get("phoneme"));
    QXAudio::TimedLong entry;
    const bool found = lookup(*track, entry);
    // Clears whatever a failed lookup may have left in the entry. The three fields are written
    // either way, so a target that a script reuses in a loop does not keep the values of the
    // previous hit.
    if (!found)
        entry = QXAudio::TimedLong();
    call.setFieldAt(target, start, entry.startTime);
    call.setFieldAt(target, end, entry.endTime);
    call.setFieldAt(target, code, entry.value);
    return call.pushBool(found);
}

// Follows the same course as fillPhoneme, except that the word field holds a String, which has to
// be created between the lookup and the writes. A miss also goes through NewString, with the text
// of a default entry.
template <class Lookup>
uint32_t fillWord(const NativeCall& call, Lookup lookup) {
    IAudioTrack2* track = audioTrack(call);
    const uint32_t target = call.object(2, call.machine().m_loader.m_objectName);
    const uint32_t start = call.fieldSlot(target, UniqueString::Get("startTimeMS"));
    const uint32_t end = call.fieldSlot(target, UniqueString::Get("endTimeMS"));
    const uint32_t word = call.fieldSlot(target, UniqueString::Get("word"));
    QXAudio::TimedString entry;
    const bool found = lookup(*track, entry);
    if (!found)
        entry = QXAudio::TimedString();
    // The new String may move the handle table: the target is written through it afterwards.
    const uint32_t text = uint32_t(call.machine().NewString(entry.text));
    // The target and the field slots are plain integers, not pointers into the table, which is why
    // they can be carried across NewString.
    call.setFieldAt(target, start, entry.startTime);
    call.setFieldAt(target, end, entry.endTime);
    call.setFieldAt(target, word, text);
    return call.pushBool(found);
}

} // namespace

// Gives every native here one signature, the same as AUDIO_NATIVE in AudioNatives.h. The three
// parameters go straight into a NativeCall, which reads the argument slots and whose none or push
// call supplies the return value.
#define NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(AudioTrack_setVoiceSpeed) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call);
    return call.none();
}

NATIVE(AudioTrack_setActor) {
    NativeCall call(bridge, sp, handles);
    IAudioTrack2* track = audioTrack(call);
    // The actor is a screen component whose mouth the track moves; 0 clears it.
    UIScreenComponent* actor = call.i(1) == 0 ? nullptr : call.resolve<UIScreenComponent>(1);
    // The track is handed a plain pointer, and no reference on the actor is taken here.
    track->SetActor(actor);
    return call.none();
}

NATIVE(AudioTrack_play) {
    NativeCall call(bridge, sp, handles);
    IAudioTrack2* track = audioTrack(call);
    // The flag goes on before Play so that it is already in place when the track starts. No native
    // in this file takes it off again, stop and pause included.
    track->OrFlags(kScriptPlayFlag);
    track->Play(1);
    return call.none();
}

NATIVE(AudioTrack_stop) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->StopPlaying();
    return call.none();
}

NATIVE(AudioTrack_pause) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->Pause();
    // Logged after Pause has returned, so the line in the log shows that the call came back. Only
    // pause and resume log here.
    QX_LOG(AppLog::kInfo, "RT", "NativeInterface", "AudioTrack_pause", "audiotrack_pause");
    return call.none();
}

NATIVE(AudioTrack_resume) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->Resume();
    QX_LOG(AppLog::kInfo, "RT", "NativeInterface", "AudioTrack_resume", "audiotrack_resume");
    return call.none();
}

// The script's number is passed on unchecked. Since the track clamps it, getVolume may return
// something other than what was set.
NATIVE(AudioTrack_setVolume) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->SetVolume(call.i(1));
    return call.none();
}

NATIVE(AudioTrack_setPan) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->SetPan(call.i(1));
    return call.none();
}

NATIVE(AudioTrack_setFrequency) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->SetFrequency(call.i(1));
    return call.none();
}

NATIVE(AudioTrack_getVolume) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetVolume());
}

NATIVE(AudioTrack_getPan) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetPan());
}

NATIVE(AudioTrack_getFrequency) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetFrequency());
}

// The result slot is a signed 32-bit integer: a total of 3000000000 would reach the script as
// -1294967296.
NATIVE(AudioTrack_getTotalTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(audioTrack(call)->GetTotalTime()));
}

// Both arguments become unsigned, so a script's -1 arrives at the track as 4294967295.
NATIVE(AudioTrack_playChunk) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->playChunk(uint32_t(call.i(1)), uint32_t(call.i(2)));
    return call.none();
}

// Start and end are set by separate calls, and neither native compares them. While a script moves
// the window, the track may briefly hold a new start with an old end.
NATIVE(AudioTrack_setStartTime) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->SetStartingTime(call.i(1));
    return call.none();
}

NATIVE(AudioTrack_setEndTime) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->SetEndingTime(call.i(1));
    return call.none();
}

NATIVE(AudioTrack_getStartTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetStartingTime());
}

NATIVE(AudioTrack_getEndTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetEndingTime());
}

// The silent window is a second pair of times, set apart from the starting and ending times and
// likewise one end at a time.
NATIVE(AudioTrack_setSilenceStartTime) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->SetSilenceStartingTime(call.i(1));
    return call.none();
}

NATIVE(AudioTrack_setSilenceEndTime) {
    NativeCall call(bridge, sp, handles);
    audioTrack(call)->SetSilenceEndingTime(call.i(1));
    return call.none();
}

NATIVE(AudioTrack_getSilenceStartTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetSilenceStartingTime());
}

NATIVE(AudioTrack_getSilenceEndTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetSilenceEndingTime());
}

// Pushes the phoneme's number directly, with no target object to fill; the timed look-ups below
// also give its start and end.
NATIVE(AudioTrack__getCurrentPhoneme) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(audioTrack(call)->GetCurrentPhoneme()));
}

NATIVE(AudioTrack__getNumberOfPhonemes) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetNumTimedPhonemes());
}

// Slots are the track, the index and the target. The index is not checked here: when
// GetTimedPhoneme refuses it, the script gets false and a zeroed target.
NATIVE(AudioTrack__getPhonemeAtIndex) {
    NativeCall call(bridge, sp, handles);
    const int32_t index = call.i(1);
    return fillPhoneme(call, [index](IAudioTrack2& t, QXAudio::TimedLong& out) {
        return t.GetTimedPhoneme(index, out);
    });
}

// The time is made unsigned before the look-up, so a negative one is searched for as a very late
// time, not as one before the start.
NATIVE(AudioTrack__getPhonemeAtTime) {
    NativeCall call(bridge, sp, handles);
    const uint32_t ms = uint32_t(call.i(1));
    return fillPhoneme(call, [ms](IAudioTrack2& t, QXAudio::TimedLong& out) {
        return t.GetTimedPhonemeAtTime(ms, out);
    });
}

// Returns the word alone as a String; a script that needs its times uses the look-ups that fill a
// target.
NATIVE(AudioTrack__getCurrentWord) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(audioTrack(call)->GetWordSpoken());
}

NATIVE(AudioTrack__getNumberOfWords) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(audioTrack(call)->GetNumTimedWords());
}

NATIVE(AudioTrack__getWordAtIndex) {
    NativeCall call(bridge, sp, handles);
    const int32_t index = call.i(1);
    return fillWord(call, [index](IAudioTrack2& t, QXAudio::TimedString& out) {
        return t.GetTimedWord(index, out);
    });
}

NATIVE(AudioTrack__getWordAtTime) {
    NativeCall call(bridge, sp, handles);
    const uint32_t ms = uint32_t(call.i(1));
    return fillWord(call, [ms](IAudioTrack2& t, QXAudio::TimedString& out) {
        // Needed only to complete the call. Nothing reads it afterwards, so the script learns the
        // word and its times but not this position.
        unsigned int position = 0;
        return t.GetTimedWordAtTime(ms, out, position);
    });
}

// Has no receiver: slot 0 is the phoneme number itself, not a track handle, so it works without
// any track. What the script gets is the text that PhonemeToString puts in name.
NATIVE(AudioTrack_mapPhonemeToViseme) {
    NativeCall call(bridge, sp, handles);
    QXString<char> name;
    QXAudio::LWVAudio::PhonemeToString(uint32_t(call.i(0)), name);
    return call.pushString(name);
}

#undef NATIVE

} // namespace scenenatives
