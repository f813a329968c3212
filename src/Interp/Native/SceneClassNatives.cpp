// The natives of com.orrindal.Scene (the running scene itself: content, input, inactivity timing, pause,
// switches, cursor, mode, submission and termination) and the subtitle object a scene hands its script after
// an audio track with timed words has played.
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/WordTrack.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// Resolves the receiver from argument 0. As the natives use the result untested, a null scene must
// not come back from resolve.
IScene* scene(const NativeCall& call) {
    return call.resolve<IScene>(0);
}

// Makes a scene the runtime's current executing scene for its lifetime, and the one before current again
// however the scope is left.
class ExecutingSceneScope {
public:
    // The current scene has to be read before it is replaced, or the destructor would restore the
    // new one. With a null runtime both ends of the scope do nothing.
    ExecutingSceneScope(IRuntime* runtime, FileBase* scene) : m_runtime(runtime) {
        if (m_runtime != nullptr) {
            m_saved = m_runtime->GetCurrentScene();
            m_runtime->SetCurrentScene(scene);
        }
    }
    // Nested scopes unwind in reverse: if A is current and scopes for B and then C are opened,
    // leaving the inner one restores B and leaving the outer one restores A.
    ~ExecutingSceneScope() {
        if (m_runtime != nullptr)
            m_runtime->SetCurrentScene(m_saved);
    }
    // A copy would restore the saved scene a second time, at the end of its own lifetime, possibly
    // over a scene set since.
    ExecutingSceneScope(const ExecutingSceneScope&) = delete;
    ExecutingSceneScope& operator=(const ExecutingSceneScope&) = delete;

private:
    // Not owned; the runtime must outlive the scope, since the destructor calls it.
    IRuntime* m_runtime;
    FileBase* m_saved = nullptr;
};

} // namespace

uint32_t Scene_getContentNode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(scene(call)->GetContentGroup());
}

uint32_t Scene_enableInput(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IScene* receiver = scene(call);
    const bool enable = call.b(1);
    // EnableInput runs with the receiver as current scene, even if another scene was current when
    // the script made the call. The object needs its name: an unnamed temporary would restore the
    // old scene before EnableInput is reached.
    ExecutingSceneScope executing(bridge.m_runtime, receiver);
    receiver->EnableInput(enable);
    return call.none();
}

uint32_t Scene_submit(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IScene* receiver = scene(call);
    ISceneGNode* viewer = receiver->GetMainViewer();
    // A null viewer and a viewer that is not a UIWindow both give null from the cast, and the
    // scene is then submitted without any window preparation.
    if (auto* window = dynamic_cast<QX::UIWindow*>(viewer)) {
        window->RestoreSize();
        ViewerWidgets::installed().SetKeepViewerWithinContent(window, true);
    }
    // Submission comes last, after the window has its size back and is set to stay within the
    // content. Without a runtime only that preparation takes place.
    if (bridge.m_runtime != nullptr)
        bridge.m_runtime->SubmitScene(receiver, true);
    return call.none();
}

uint32_t Scene_pause(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    scene(call)->Pause(true);
    QX_LOG(AppLog::kInfo, "interp", "NI", "s", "Scene_pause");
    return call.none();
}

uint32_t Scene_resume(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    scene(call)->Resume(true, 0);
    // The text is spelt "Scene.Resume" while pause logs "Scene_pause", so a log search has to
    // allow for both forms.
    QX_LOG(AppLog::kInfo, "interp", "NI", "s", "Scene.Resume");
    return call.none();
}

uint32_t Scene_recordActivity(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    scene(call)->RecordActivity();
    return call.none();
}

uint32_t Scene_setInactivityMS(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    scene(call)->SetInactivityTimeoutMS(call.i(1));
    return call.none();
}

uint32_t Scene_initAllSwitches(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // A scene without a content group is passed over, as there is no root from which to start the
    // recursion.
    if (MGroup* content = scene(call)->GetContentGroup())
        RecursiveInitSwitches(content);
    return call.none();
}

uint32_t Scene_getSimulationTime(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // GetSimulationTime answers through its reference argument; the initial 0 is what the script
    // gets if the call leaves it unwritten.
    int ms = 0;
    scene(call)->GetSimulationTime(ms);
    return call.pushInt(ms);
}

uint32_t Scene_installMouse(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IScene* receiver = scene(call);
    // Argument 1 may be null, in which case SetCustomMouse is called with a null component.
    receiver->SetCustomMouse(call.resolveOrNull<UIScreenComponent>(1));
    return call.none();
}

uint32_t Scene_terminateScene(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IScene* receiver = scene(call);
    // The flag is set first so that it already holds when TerminateScene handles the scene. Keep
    // any use of the receiver above that call, because a scene marked for automatic deletion may
    // not outlive it. The flag is set even when there is no runtime.
    receiver->SetAutoDelete(true);
    if (bridge.m_runtime != nullptr)
        bridge.m_runtime->TerminateScene(receiver);
    return call.none();
}

uint32_t Scene__setSceneMode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    scene(call)->SetSceneMode(call.i(1));
    return call.none();
}

uint32_t Scene__getSceneMode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(scene(call)->GetSceneMode());
}

uint32_t Scene__getInactivityMS(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(scene(call)->GetInactivityTimeout()));
}

uint32_t Scene__getTimeRemainingBeforeInactivity(NativeInterface& bridge, uint32_t sp,
                                                 std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(scene(call)->GetTimeSinceLastActivity());
}

// Writes a static member of IScene, so the setting is shared by all scenes. The receiver in
// argument 0 is not even resolved; the flag is argument 1.
uint32_t Scene_ignoreIdleTime(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IScene::m_bIgnoreIdleTime = call.b(1);
    return call.none();
}

} // namespace scenenatives

namespace {

// The bridge whose script machine receives the subtitle objects scenes hand their scripts (one per process).
NativeInterface* g_subtitleBridge = nullptr;

// Handed to IScene as a plain function pointer, which cannot carry a bridge, hence the lookup in
// g_subtitleBridge. The result is an object handle, or 0 when no bridge is serving.
int makeSubtitleObject(QXAudio::WordTrack& track, int startTime, int endTime) {
    return g_subtitleBridge != nullptr ? g_subtitleBridge->createSubtitleDataObject(track, startTime, endTime) : 0;
}

} // namespace

// The last bridge to call with true serves. Calling with false only takes effect for that bridge:
// if A serves, then B, a later serveSubtitles(false) on A changes nothing and B keeps receiving
// subtitles.
void NativeInterface::serveSubtitles(bool serve) {
    if (serve) {
        g_subtitleBridge = this;
        IScene::SetSubtitleMaker(&makeSubtitleObject);
    } else if (g_subtitleBridge == this) {
        g_subtitleBridge = nullptr;
        IScene::SetSubtitleMaker(nullptr);
    }
}

// Builds three parallel arrays, where index i is the same word in each, then the object whose
// fields refer to them. Three clipped words give three arrays of length 3 and m_numWords 3.
// Returns the object's handle, or 0 if it could not be made.
int NativeInterface::createSubtitleDataObject(QXAudio::WordTrack& track, int startTime, int endTime) {
    Interpreter& machine = *m_interpreter;
    const std::vector<QXAudio::TimedString> words = track.GetClippedWords(startTime, endTime);
    const auto n = uint32_t(words.size());
    // Each array is filled through the handle table read again, since making objects may move it.
    const int starts = machine.NewArray(n, Interpreter::JTypes(10));
    // A result of 0 or below means there is no array to fill. Work goes on regardless, and the
    // field for that array is set to 0 further down.
    if (starts > 0)
        for (uint32_t i = 0; i < n; ++i)
            machine.m_handles[starts].m_object->m_data[i] = words[i].startTime;
    const int ends = machine.NewArray(n, Interpreter::JTypes(10));
    if (ends > 0)
        for (uint32_t i = 0; i < n; ++i)
            machine.m_handles[ends].m_object->m_data[i] = words[i].endTime;
    const int texts = machine.NewArray(n, UniqueString::Get("kex.lang.String"));
    if (texts > 0)
        for (uint32_t i = 0; i < n; ++i) {
            // The string is made in its own statement so that the handle table is looked up after
            // the allocation, which may have moved it. The element then stores the string's
            // handle, not its characters.
            const int text = machine.NewString(words[i].text);
            machine.m_handles[texts].m_object->m_data[i] = uint32_t(text);
        }
    const int object = machine.NewObj(UniqueString::Get("com.orrindal.SubtitleData"), false, IVariant(0));
    // Gives the same 0 as makeSubtitleObject without a bridge, so the caller has one failure value
    // to test.
    if (object <= 0)
        return 0;
    // When no string could be made the field is not written and keeps what NewObj left in it. The
    // accent below is treated the same way.
    if (const int speaker = machine.NewString(track.GetSpeaker()); speaker != 0)
        putField(machine.m_handles[object], UniqueString::Get("m_speaker"), uint32_t(speaker));
    if (const int accent = machine.NewString(track.GetAccent()); accent != 0)
        putField(machine.m_handles[object], UniqueString::Get("m_accent"), uint32_t(accent));
    putField(machine.m_handles[object], UniqueString::Get("m_numWords"), n);
    // Negative results must become 0 before the cast: -1 would turn into 4294967295 and be stored
    // as if it were a handle.
    putField(machine.m_handles[object], UniqueString::Get("m_startTimes"), uint32_t(starts > 0 ? starts : 0));
    putField(machine.m_handles[object], UniqueString::Get("m_endTimes"), uint32_t(ends > 0 ? ends : 0));
    putField(machine.m_handles[object], UniqueString::Get("m_words"), uint32_t(texts > 0 ? texts : 0));
    return object;
}
