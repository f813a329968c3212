// com.orrindal.Sys: the generator of scripts' pseudo-random numbers, the clock, quitting and restarting, running,
// loading and commanding scenes, logging, pause and resume, the server host, web addresses, the screen's
// pixels, cursors and overlay graphics, simulated input, platform and processor facts, log channels, fonts,
// activity review, the clipboard, a special directory and identifiers. Every method is static: slot 0 holds
// the first declared argument.
//
// Handles of nodes that name nothing (0, never given out, destroyed, another kind) resolve to null here, and
// the runtime's own null path applies (the system cursor comes back, nothing is installed).
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/ISimulationTime.h"
#include "AppFramework/GRAPHICS/Fonts/FontManager.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "AppFramework/Utils/IMath.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Native/SysAutomationNatives.h"
#include "Interp/Native/SystemNatives.h"
#include "Platform/UrlOpener.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/Uuid.h"

namespace systemnatives {
namespace sys {

namespace {

// Carries out the static methods of com.orrindal.Sys by passing script arguments on to the
// runtime, the graphics system, the logger and the operating system layer. Each native wraps its
// stack pointer in a NativeCall, reads its slots, and returns the stack position that results from
// a push, from none() or from a position saved earlier. The runtime may be null, so natives test
// for it and fall back to 0, false or no action. Scene natives find their target through
// sceneNamed and register a listener before they start a load. The kSys table binds names and slot
// counts to the functions, and initClassDefsMainSys registers it.
const QXString<char>* interned(const char* text) {
    return UniqueString::Get(text);
}

// The result may be null. Callers test it before use, except Sys_downloadScene, where a scene
// already found proves that a runtime exists.
IRuntime* runtimeOf(const NativeCall& call) {
    return call.bridge().m_runtime;
}

// A node handle argument: null for 0 and for a handle that names no live node.
ISceneGNode* nodeAt(const NativeCall& call, uint32_t slot) {
    // getPointer looks the handle up as a kNode, so a number that stands for another kind of
    // object is not cast to a node. A null result passes through the static_cast unchanged.
    return static_cast<ISceneGNode*>(getPointer<ScriptHandles::kNode>(call, call.i(slot)));
}

// The script object of a scene graph (0 for none or a graph without one).
int32_t scriptObjectOf(const FileBase* graph) {
    // dynamic_cast of a null pointer gives null, so callers may pass the result of a runtime
    // lookup without testing it first.
    const auto* scene = dynamic_cast<const IScene*>(graph);
    return scene != nullptr ? scene->GetScriptObject() : 0;
}

// The scene a name finds (the runtime splits "project.scene"); null, logged, when none.
ISceneGraph* sceneNamed(const NativeCall& call, const QXString<char>& name, const char* function) {
    IRuntime* runtime = runtimeOf(call);
    // An empty name is stopped here and never reaches FindScene. A missing runtime takes the same
    // way out, so a non-null result also tells the caller that there is a runtime.
    ISceneGraph* scene =
        runtime != nullptr && !name.empty() ? runtime->FindScene(nullptr, UniqueString::Get(name)) : nullptr;
    if (scene == nullptr)
        QX_LOG(AppLog::kError, "RT", "NativeInterface", function, "No scene named '" << name << "'");
    return scene;
}

// The name a scene's load is announced under: its interned name, or the interned empty text.
const QXString<char>* notifyNameOf(const ISceneGraph* scene) {
    // The result is never left null by a scene without a name, so callers can hand it straight to
    // the machine's notification calls.
    return scene->GetName() != nullptr ? scene->GetName() : UniqueString::Get("");
}

// The schemes "URL" hands to the desktop: web pages and the application's own links.
bool isOpenableScheme(const QXString<char>& url) {
    // The scheme is what stands before the first colon. Text without a colon has no scheme and is
    // refused, so a bare file path or host name does not get through.
    const size_t colon = url.find(':');
    if (colon == QXString<char>::npos)
        return false;
    // Lower-casing works on this separate string, and only on the letters A to Z, so the address
    // itself reaches the desktop as the script wrote it.
    QXString<char> scheme = url.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // The whole scheme must match: "HTTPS:x" becomes "https" and passes, while "file:x" or "
    // http:x" with a leading space is refused.
    return scheme == "http" || scheme == "https" || scheme == "orrindal";
}

// The largest font file "useLocalFont" installs.
constexpr uintmax_t kMaxFontFileBytes = 50u << 20;

} // namespace

#define NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// The next number of the generator from `low` upwards; the range taken as an unsigned 32-bit number.
uint32_t drawRandom(uint32_t& seed, int32_t low, int32_t high) {
    // Both ends are included, so 1 to 6 gives a range of 6. Unsigned arithmetic keeps the
    // subtraction defined even when the signed difference would overflow.
    const uint32_t range = uint32_t(high) - uint32_t(low) + 1u;
    // The full 32-bit span, or a high exactly one below low, wraps the range to 0. Returning low
    // here avoids a division by zero in the remainder below, and the seed does not advance.
    if (range == 0)
        return uint32_t(low);
    // The seed is the caller's own variable and is changed in place, so the same starting seed
    // repeats the same sequence. Overflow simply wraps, as unsigned arithmetic is defined to do.
    seed = seed * 214013u + 2531011u;
    // Bits 16 to 30 form the draw, 0 to 32767, so no result lies more than 32767 above low. With
    // seed 0 and the range 1 to 6, the new seed is 2531011, the draw 38, the remainder 2 and the
    // result 3.
    const uint32_t draw = (seed >> 16) & 0x7FFFu;
    return uint32_t(low) + draw % range;
}

NATIVE(Sys_random) {
    NativeCall call(bridge, sp, handles);
    // Slot 0 is the low end and slot 1 the high end. The seed lives on the bridge, so calls made
    // through the same bridge draw from one sequence.
    return call.pushInt(int32_t(drawRandom(bridge.m_sysRandomSeed, call.i(0), call.i(1))));
}

NATIVE(Sys_seedRandom) {
    NativeCall call(bridge, sp, handles);
    // The signed argument is taken bit for bit, so negative seeds are allowed: -1 becomes
    // 4294967295.
    bridge.m_sysRandomSeed = uint32_t(call.i(0));
    return call.none();
}

NATIVE(Sys_exit) {
    NativeCall call(bridge, sp, handles);
    // The machine unwinds the running script when the native returns, and no event reaches a script until it
    // is started again.
    call.machine().m_killed = true;
    // The kill flag is already set at this point, so the script ends even when the runtime does
    // not agree to shut down and the application stays open. Without a runtime there is nobody to
    // ask, and the application exits.
    IRuntime* runtime = runtimeOf(call);
    if (runtime == nullptr || runtime->IsOkToShutdown())
        OS_ExitApp();
    return call.none();
}

NATIVE(Sys_getTime) {
    NativeCall call(bridge, sp, handles);
    // The script receives a signed 32-bit number of milliseconds, so scripts should compare
    // differences between two readings rather than rely on the sign of one.
    return call.pushInt(int32_t(ISimulationTime::GetReferenceTimeMS()));
}

NATIVE(Sys_setScene) {
    NativeCall call(bridge, sp, handles);
    const int32_t listener = call.i(0);
    const QXString<char> name = readString(call, 1);
    // The stack position is saved before the scene is touched and returned on both the failing and
    // the normal path, which suits a method with no result slot.
    const uint32_t first = call.sp();
    // A name that finds nothing and a graph that is not an IScene both give null here and leave
    // before any listener is registered.
    IScene* scene = dynamic_cast<IScene*>(sceneNamed(call, name, "Sys_setScene"));
    if (scene == nullptr)
        return first;
    // The listener is registered before RunScene starts the load. In the other order a load that
    // finished at once could announce itself before anyone was listening.
    call.machine().AddNotifyPair(listener, notifyNameOf(scene));
    scene->RunScene(true, 1);
    // The load runs on the runtime's workers; the listener hears of its end however long it takes, but the
    // script waits no longer than the limit.
    const auto limit = std::chrono::milliseconds(sm_sceneLoadWaitMs.load());
    // steady_clock does not jump when the system time is changed, so the wait keeps its length.
    // The limit was read once above, and a later change to it affects only later calls.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The state is tested before the clock, so a scene already past state 5 returns without
    // waiting or logging. With a limit of 0, a scene still loading is reported on the first pass.
    while (scene->GetResourceState() <= 5) {
        if (std::chrono::steady_clock::now() >= deadline) {
            QX_LOG(AppLog::kError, "RT", "NativeInterface", "Sys_setScene",
                   "Scene '" << name << "' did not load within " << limit.count() << " ms");
            break;
        }
        // Sleeping between checks leaves the processor to other threads. This native still holds
        // up its calling thread until the state passes 5 or the limit is reached.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return first;
}

NATIVE(Sys_downloadScene) {
    NativeCall call(bridge, sp, handles);
    const int32_t listener = call.i(0);
    const QXString<char> name = readString(call, 1);
    const uint32_t first = call.sp();
    ISceneGraph* scene = sceneNamed(call, name, "Sys_downloadScene");
    if (scene == nullptr)
        return first;
    // The same pointer serves the registration and the immediate notification below, so the
    // listener is told under exactly the name it was registered with.
    const QXString<char>* notifyName = notifyNameOf(scene);
    // No null test is needed for the runtime, because sceneNamed returns a scene only when there
    // is one. A scene that is already running needs no load, so its listener is told straight
    // away.
    if (runtimeOf(call)->IsRunning(scene)) {
        // The notification carries the scene's script object, so one is created first when the
        // scene has none yet. Without this step the listener would be sent 0.
        if (scene->GetScriptObject() == 0)
            scene->createKexClassRef();
        call.machine().AddNotifyPair(listener, notifyName);
        // This has to follow AddNotifyPair, since the listener must be registered before the name
        // is announced.
        call.machine().NotifyObject(notifyName, scene->GetScriptObject());
        return first;
    }
    // As in Sys_setScene, the listener is registered before the load begins. Unlike that native,
    // this one does not wait for the scene's state to change before it returns.
    call.machine().AddNotifyPair(listener, notifyName);
    if (scene->GetSGMgr() != nullptr)
        scene->GetSGMgr()->SetSchedulingFlag(false);
    scene->LoadScene(nullptr, true, true);
    return first;
}

NATIVE(Sys_fetchLatestScene) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> full = readString(call, 0);
    QXString<char> project, scene;
    IRuntime* runtime = runtimeOf(call);
    // The name has to split into a project and a scene before anything is requested. A name that
    // does not split, or a missing runtime, gives the script false.
    if (runtime == nullptr || !IAssetDownloadFactory::SplitFullQAssetName(full, project, scene))
        return call.pushBool(false);
    return call.pushBool(runtime->DownloadSceneGraph(project, scene, false));
}

NATIVE(Sys_sendCommand) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> name = readString(call, 0);
    const QXString<char> command = readString(call, 1);
    const uint32_t first = call.sp();
    ISceneGraph* scene = sceneNamed(call, name, "Sys_sendCommand");
    if (scene == nullptr)
        return first;
    // The request lives on this function's stack and is gone when the native returns, so whatever
    // handles the command must not keep a pointer to it.
    ICommandSGRoutedRequest request(command.c_str(), scene);
    scene->OnCommand(request);
    return first;
}

NATIVE(Sys_println) {
    NativeCall call(bridge, sp, handles);
    bool isNull = false;
    // Null and empty text are told apart here: a null string logs nothing, while an empty one
    // still produces a message.
    const QXString<char> text = call.stringOrNull(0, isNull);
    if (!isNull)
        AppLog::printMessageString(QXString<char>(), QXString<char>(), text, *interned("Interp"), AppLog::kInfo,
                                   nullptr, nullptr);
    return call.none();
}

NATIVE(Sys_copyFont) {
    NativeCall call(bridge, sp, handles);
    return call.none();
}

NATIVE(Sys_setCapsLock) {
    NativeCall call(bridge, sp, handles);
    OS_SetCapsLock(call.b(0));
    return call.none();
}

NATIVE(Sys_getCapsLock) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(OS_GetCapsLock());
}

// Shared by Sys_pause, Sys_resume and Sys__pauseParam1, so their log entries have the same level
// and category and differ only in function name and text.
void logPause(const char* function, const char* text) {
    QX_LOG(AppLog::kInfo, "interp", "NI", function, text);
}

NATIVE(Sys_pause) {
    NativeCall call(bridge, sp, handles);
    logPause("Sys_pause", "NI_pause");
    // The plain form always passes true to Pause. Sys__pauseParam1 is the variant that lets the
    // script choose the value.
    if (IRuntime* runtime = runtimeOf(call))
        runtime->Pause(true);
    return call.none();
}

NATIVE(Sys_resume) {
    NativeCall call(bridge, sp, handles);
    logPause("Sys_resume", "NI_resume");
    if (IRuntime* runtime = runtimeOf(call))
        runtime->Resume();
    return call.none();
}

NATIVE(Sys_getDesktopScene) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    // Three cases end in the null reference 0: no runtime, no desktop scene, and a desktop scene
    // without a script object.
    return call.pushReference(runtime != nullptr ? scriptObjectOf(runtime->GetDesktopScene()) : 0);
}

NATIVE(Sys_server) {
    NativeCall call(bridge, sp, handles);
    // The built-in host serves twice: as the answer when there is no application to ask, and as
    // the value findValue is given to fall back on when it looks up NSHost.
    const IVariant fallback(INetwork::sm_defaultNSHost);
    IRuntime* runtime = runtimeOf(call);
    IAppFramework* app = runtime != nullptr ? runtime->GetApp() : nullptr;
    const IVariant host = app != nullptr ? app->GetConfigData().findValue("AppConfig", "NSHost", fallback) : fallback;
    return call.pushString(host.toString());
}

NATIVE(Sys_URL) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> url = readString(call, 0);
    // The check comes before any window or task switching state is touched, so a refused address
    // has no effect beyond the warning in the log.
    if (!isOpenableScheme(url)) {
        QX_LOG(AppLog::kWarning, "RT", "NativeInterface", "Sys_URL", "Refused to open '" << url << "'");
        return call.none();
    }
    IRuntime* runtime = runtimeOf(call);
    IAppFramework* app = runtime != nullptr ? runtime->GetApp() : nullptr;
    // The present setting is remembered so that it can be put back after the call. Task switching
    // is then allowed while the desktop is asked to open the address.
    const bool allowed = app == nullptr || app->AllowTaskSwitching();
    if (app != nullptr)
        app->SetAllowTaskSwitching(true);
    // A full-screen window gives up its topmost place before the address is opened, as it could
    // otherwise cover what the desktop brings up. A window that is not full screen is left as it
    // is.
    if (app != nullptr && app->GetWindow() != nullptr && app->GetWindow()->IsFullScreen())
        app->GetWindow()->ChangeAsTopmostWindow(false);
    OS_GotoURL(url);
    // This puts back the remembered value rather than a fixed false, so an application that
    // already allowed task switching goes on allowing it.
    if (app != nullptr)
        app->SetAllowTaskSwitching(allowed);
    return call.none();
}

NATIVE(Sys_getPixel) {
    NativeCall call(bridge, sp, handles);
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    ACanvas* surface = graphics != nullptr ? graphics->GetRenderSurface() : nullptr;
    // Without a surface the script gets 0, which is also the packed value of a fully transparent
    // black pixel, so the result alone does not tell the two apart. In the read below, slot 1 is
    // passed to GetColor ahead of slot 0.
    if (surface == nullptr)
        return call.pushInt(0);
    // The surface's colour reader already gives red and blue exchanged: alpha, blue, green, red from the top
    // byte down, red in the low byte.
    return call.pushInt(int32_t(surface->GetColor(call.i(1), call.i(0)).GetPacked()));
}

NATIVE(Sys_debugBreak) {
    NativeCall call(bridge, sp, handles);
    return call.none();
}

NATIVE(Sys_dumpStack) {
    NativeCall call(bridge, sp, handles);
    const JFrame* innermost = call.machine().m_currentFrame;
    // Class, method and signature names may be null pointers. This helper turns them into empty
    // text so that the lines below can be joined without further tests.
    auto nameOf = [](const QXString<char>* name) { return name != nullptr ? *name : QXString<char>(); };
    QXString<char> text = "DumpStack:";
    int count = 0;
    // The walk goes from the innermost frame outwards along m_prev. The frame limit keeps the
    // message bounded when a script has recursed deeply, and the outermost frames are then the
    // ones left out.
    for (const JFrame* frame = innermost; frame != nullptr && count < Interpreter::kMaxReportedFrames;
         frame = frame->m_prev, ++count) {
        const QXString<char> cls = frame->m_class != nullptr ? nameOf(frame->m_class->m_className) : "";
        const QXString<char> method = frame->m_method != nullptr ? nameOf(frame->m_method->m_methodName) : "";
        const QXString<char> signature = frame->m_method != nullptr ? nameOf(frame->m_method->m_signature) : "";
        // The offset is the distance of the program counter from the start of the method's code. A
        // frame that lacks either pointer reports 0 instead of subtracting from null.
        const long offset = frame->m_pc != nullptr && frame->m_code != nullptr ? long(frame->m_pc - frame->m_code) : 0;
        // Each frame adds one indented line. A method run in class A with signature ()V at offset
        // 7 reads "A.run ()V 7".
        text += "\n    " + cls + "." + method + " " + signature + " " + QXString<char>(std::to_string(offset).c_str());
    }
    // The message is filed under the innermost frame's class and method. The Unknown names stand
    // in only when the frame, class or method is missing; one that exists but has no name gives
    // empty text.
    const QXString<char> cls = innermost != nullptr && innermost->m_class != nullptr
                                   ? nameOf(innermost->m_class->m_className)
                                   : QXString<char>("UnknownClass");
    const QXString<char> method = innermost != nullptr && innermost->m_method != nullptr
                                      ? nameOf(innermost->m_method->m_methodName)
                                      : QXString<char>("UnknownMethod");
    AppLog::printMessageString(cls, method, text, *interned("Interp"), AppLog::kInfo, nullptr, nullptr);
    return call.none();
}

NATIVE(Sys_restart) {
    NativeCall call(bridge, sp, handles);
    OS_RestartApp();
    return call.none();
}

NATIVE(Sys_showSystemMouse) {
    NativeCall call(bridge, sp, handles);
    if (IRuntime* runtime = runtimeOf(call))
        runtime->ShowSystemMouse(call.b(0));
    return call.none();
}

NATIVE(Sys_installMouse) {
    NativeCall call(bridge, sp, handles);
    if (IRuntime* runtime = runtimeOf(call))
        runtime->InstallSystemMouseCursor(nodeAt(call, 0));
    return call.none();
}

NATIVE(Sys_uninstallMouse) {
    NativeCall call(bridge, sp, handles);
    // Passing null is also what Sys_installMouse does for a handle that names no node, so both
    // ways lead back to the system cursor.
    if (IRuntime* runtime = runtimeOf(call))
        runtime->InstallSystemMouseCursor(nullptr);
    return call.none();
}

// Scripts branch on these codes: they are those of the platform the scripts were written for (a desktop
// system newer than any listed release), so that they take their desktop paths here.
NATIVE(Sys_getPlatform) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(OS::kPlatformMacOSX));
}

// This code and the one from Sys_getPlatform describe the same platform, so the two should be
// changed together. Otherwise scripts that test both would see a contradiction.
NATIVE(Sys_getSystemOS) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(OS::kOSXNewer));
}

NATIVE(Sys_isTouchEnabled) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(OS::IsTouchEnabled());
}

NATIVE(Sys_hasMouse) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(OS::HasMouse());
}

NATIVE(Sys_hasKeyboard) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(OS::HasKeyboard());
}

NATIVE(Sys_getMouseLocation) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    // Without a runtime the script still receives a point, at 0, 0, and never a null from this
    // choice.
    const tPoint<int> at = runtime != nullptr ? runtime->GetMousePosition() : tPoint<int>{0, 0};
    // The positions are whole numbers, but the script class holds floats, so a pointer at 100, 50
    // arrives as 100.0 and 50.0. The field names must match those of com.orrindal.Point2d.
    const NativeCall::FieldValue fields[] = {NativeCall::floatField(interned("x"), float(at.x)),
                                             NativeCall::floatField(interned("y"), float(at.y))};
    // The last argument is the number of entries in fields and has to change with the array.
    return call.pushReference(call.newValueObject(interned("com.orrindal.Point2d"), fields, 2));
}

NATIVE(Sys_simulateButtonEvent) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    if (runtime == nullptr)
        return call.none();
    // The script supplies the event type, key and a third value, but not a place. The event is
    // stamped with the pointer's position at the time of the call.
    const tPoint<int> at = runtime->GetMousePosition();
    // The third argument is cut to 16 bits, so 65537 would arrive as 1. The type and key are cast
    // without a range check, so the script must pass values the event system knows.
    auto event = std::make_unique<IEvent>(tEventType(call.i(0)), IEvent::kSubtypeKeyboard, tKey(call.i(1)),
                                          uint16_t(call.i(2)), false, at.x, at.y);
    // This marks the event as not coming from a device, and must be set before the queue receives
    // it.
    event->m_hardwareEvent = false;
    // release() gives up ownership, so from here on the queue is responsible for the event and
    // this function must not touch it again.
    runtime->GetEventQueue().HandleEvent(event.release());
    return call.none();
}

NATIVE(Sys_simulateMouseMoveEvent) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    if (runtime == nullptr)
        return call.none();
    // Here the position comes from slots 0 and 1 instead of from the runtime. Slot 2 is widened as
    // a signed number first, so -1 becomes the largest unsigned long, not 4294967295, where long
    // has 64 bits.
    auto event = std::make_unique<IEvent>(IEvent::kSubtypeMouse, call.i(0), call.i(1),
                                          (unsigned long)(long(call.i(2))));
    event->m_hardwareEvent = false;
    runtime->GetEventQueue().HandleEvent(event.release());
    return call.none();
}

NATIVE(Sys_getCPUType) {
    NativeCall call(bridge, sp, handles);
    OS::CPUInfo info;
    OS::GetCPUInformation(info);
    return call.pushString(info.machineClass);
}

NATIVE(Sys_getCPUSpeed) {
    NativeCall call(bridge, sp, handles);
    OS::CPUInfo info;
    OS::GetCPUInformation(info);
    return call.pushInt(int32_t(info.frequencyMHz));
}

NATIVE(Sys_getCurrentScene) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    if (runtime == nullptr)
        return call.pushReference(0);
    const FileBase* scene = runtime->GetCurrentScene();
    // No current scene is an expected case, logged only at debug level. The desktop scene then
    // takes its place, and the script can still receive 0 if that is missing or has no script
    // object.
    if (scene == nullptr) {
        QX_LOG(AppLog::kDebug, "RT", "NativeInterface", "Sys_getCurrentScene",
               "Current executing scene is NULL, falling back to GetDesktopScene ()");
        scene = runtime->GetDesktopScene();
    }
    return call.pushReference(scriptObjectOf(scene));
}

NATIVE(Sys_installPauseGraphic) {
    NativeCall call(bridge, sp, handles);
    if (IRuntime* runtime = runtimeOf(call))
        runtime->InstallSystemPauseGraphic(nodeAt(call, 0));
    return call.none();
}

NATIVE(Sys_getDebugLevel) {
    NativeCall call(bridge, sp, handles);
    // An unknown channel number gives a null entry, and the script sees -1. Sys_setDebugLevel uses
    // the same answer.
    const ILogEntryDef* channel = Logger.GetEntry(call.i(0));
    return call.pushInt(channel != nullptr ? channel->level : -1);
}

NATIVE(Sys_setDebugLevel) {
    NativeCall call(bridge, sp, handles);
    // The level comes first and the channel number second, whereas Sys_getDebugLevel takes the
    // channel number in slot 0.
    const int32_t level = call.i(0);
    const int32_t number = call.i(1);
    const ILogEntryDef* channel = Logger.GetEntry(number);
    if (channel == nullptr)
        return call.pushInt(-1);
    // The old level is copied before SetLevel runs, because the entry may show the new one
    // afterwards. A script that raises a channel from 1 to 3 gets 1 back and can use it to restore
    // the setting.
    const int32_t previous = channel->level;
    Logger.SetLevel(number, level);
    return call.pushInt(previous);
}

NATIVE(Sys_useLocalFont) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> path = readString(call, 0);
    // The error_code forms of the file system calls report failures such as a missing file or
    // denied access here, where the throwing forms would send an exception out through the
    // interpreter.
    std::error_code error;
    const std::filesystem::path file(path.c_str());
    const bool regular = std::filesystem::is_regular_file(file, error);
    // The size is asked for only when the path is a regular file. If that query fails, error is
    // set and the test below refuses the file.
    const uintmax_t size = regular ? std::filesystem::file_size(file, error) : 0;
    // The limit is 50 times 1048576, that is 52428800 bytes. A file of exactly that size is
    // accepted and one byte more is refused, as are directories and missing files.
    if (!regular || error || size > kMaxFontFileBytes) {
        QX_LOG(AppLog::kWarning, "RT", "NativeInterface", "Sys_useLocalFont",
               "Not a font file to install: '" << path << "'");
        return call.none();
    }
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    // Without a graphics system or font manager the request is dropped without a log entry, so a
    // script can't tell from the call whether the font was installed.
    if (graphics != nullptr && graphics->GetFontManager() != nullptr)
        graphics->GetFontManager()->InstallFont(path);
    return call.none();
}

NATIVE(Sys_getActivityAvailibilityStatus) {
    NativeCall call(bridge, sp, handles);
    (void)readString(call, 0);
    return call.pushInt(IMath::GenRandomInt32(0, 3999) / 1000);
}

NATIVE(Sys_getActivityPercentDownloaded) {
    NativeCall call(bridge, sp, handles);
    (void)readString(call, 0);
    return call.pushInt(IMath::GenRandomInt32(0, 100));
}

NATIVE(Sys_reviewActivity) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> path = readString(call, 0);
    const QXString<char> stop = readString(call, 1);
    const bool flag = call.b(2);
    // The arguments are read and the stack position saved before the supervisor is called, so
    // nothing has to be read from the script's stack afterwards.
    const uint32_t first = call.sp();
    // The local shared_ptr keeps the supervisor alive until this native returns, even if its other
    // owners let go of it during the call.
    const std::shared_ptr<supapi::SupervisorCalls> supervisor = supapi::SupervisorCalls::instance();
    // A missing supervisor gives false, the same answer as a review that the supervisor turns
    // down.
    const bool result = supervisor != nullptr && supervisor->reviewActivity(path, stop, flag);
    // The result is pushed through a new NativeCall that starts from the saved position, rather
    // than through the one used before the supervisor ran.
    NativeCall after(bridge, first, handles);
    return after.pushBool(result);
}

NATIVE(Sys_downloadActivity) {
    NativeCall call(bridge, sp, handles);
    (void)readString(call, 0);
    (void)readString(call, 1);
    return call.pushBool(false);
}

NATIVE(Sys_cancelDownloadForActivity) {
    NativeCall call(bridge, sp, handles);
    (void)readString(call, 0);
    (void)readString(call, 1);
    return call.pushBool(false);
}

NATIVE(Sys__pauseParam1) {
    NativeCall call(bridge, sp, handles);
    // The log entry is the same as that of Sys_pause, so the log does not show which of the two
    // natives was called or what value was passed.
    logPause("Sys_pause", "NI_pause");
    if (IRuntime* runtime = runtimeOf(call))
        runtime->Pause(call.b(0));
    return call.none();
}

NATIVE(Sys__showSystemDialog) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    if (runtime == nullptr)
        return call.pushInt(0);
    // Slots 0 and 1 are node handles, and one that names nothing is passed on as null. The script
    // receives the handle of the node that ShowSystemDialog returns.
    return call.pushNode(runtime->ShowSystemDialog(nodeAt(call, 0), nodeAt(call, 1), call.b(2)));
}

NATIVE(Sys__destroySystemDialog) {
    NativeCall call(bridge, sp, handles);
    if (IRuntime* runtime = runtimeOf(call))
        runtime->DestroySystemDialog();
    return call.none();
}

NATIVE(Sys_getDesktopDimensions) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    const Dimensions<int> size = runtime != nullptr ? runtime->GetDesktopSize() : Dimensions<int>{};
    // As with the mouse position, whole numbers become floats, here under the names w and h that
    // com.orrindal.Dimensions must have.
    const NativeCall::FieldValue fields[] = {NativeCall::floatField(interned("w"), float(size.width)),
                                             NativeCall::floatField(interned("h"), float(size.height))};
    return call.pushReference(call.newValueObject(interned("com.orrindal.Dimensions"), fields, 2));
}

NATIVE(Sys_getRuntimeFormatVersion) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(KeyAssetFile::GetRuntimeFormatVersion()));
}

NATIVE(Sys__installWaitingGraphic) {
    NativeCall call(bridge, sp, handles);
    if (IRuntime* runtime = runtimeOf(call))
        runtime->InstallWaitingGraphic(nodeAt(call, 0));
    return call.none();
}

NATIVE(Sys_showWaitingGraphic) {
    NativeCall call(bridge, sp, handles);
    if (IRuntime* runtime = runtimeOf(call))
        runtime->ShowWaitingGraphic(call.b(0));
    return call.none();
}

NATIVE(Sys_isWaitingGraphicShown) {
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    return call.pushBool(runtime != nullptr && runtime->IsWaitingGraphicShown());
}

// The handle of one of the runtime's nodes (0 without a runtime or node).
template <ISceneGNode* (*Get)(const IRuntime&)>
uint32_t pushRuntimeNode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    // The getter is a template argument, so each one yields a separate function with the signature
    // the kSys table expects. The null test for the runtime is therefore written once, and a
    // getter can rely on a valid reference.
    NativeCall call(bridge, sp, handles);
    IRuntime* runtime = runtimeOf(call);
    return call.pushNode(runtime != nullptr ? Get(*runtime) : nullptr);
}
// This getter and the five after it give pushRuntimeNode a plain function to be instantiated with.
// To expose another node of the runtime, add a getter of this shape and a row in kSys.
ISceneGNode* waitingGraphic(const IRuntime& r) {
    return r.GetWaitingGraphic();
}
ISceneGNode* browsedActor(const IRuntime& r) {
    return r.GetBrowseObject();
}
ISceneGNode* focusActor(const IRuntime& r) {
    return r.GetFocusActor();
}
ISceneGNode* textCursorActor(const IRuntime& r) {
    return r.GetActorWithTextCursor();
}
ISceneGNode* draggedActor(const IRuntime& r) {
    return r.GetActorBeingDragged();
}
ISceneGNode* keyboardFocusActor(const IRuntime& r) {
    return r.GetActorWithKeyboardFocus();
}

NATIVE(Sys_getRuntimeVersion) {
    NativeCall call(bridge, sp, handles);
    return call.pushString("2.0.28085.1600099240");
}

NATIVE(Sys__getClipboardText) {
    NativeCall call(bridge, sp, handles);
    QXString<char> text;
    // Text is cleared on failure in case the call had already written part of it. The script sees
    // an empty string both then and when the clipboard holds empty text.
    if (!OS_GetClipboardText(text))
        text.clear();
    return call.pushString(text);
}

NATIVE(Sys__setClipboardText) {
    NativeCall call(bridge, sp, handles);
    // The script gets the outcome as a boolean, so a failed write is visible to it, unlike a
    // failed read in Sys__getClipboardText.
    return call.pushBool(OS_SetClipboardText(readString(call, 0)));
}

NATIVE(Sys_inAndroidLockTaskMode) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(false);
}

NATIVE(Sys_getDirectory) {
    NativeCall call(bridge, sp, handles);
    // Only type 1 is known, and it stands for the upload directory. Another number is logged as an
    // error and gives an empty string, which scripts should test for before they build a path from
    // it.
    if (call.i(0) == 1)
        return call.pushString(IAppFramework::UploadDir());
    QX_LOG(AppLog::kError, "RT", "NativeInterface", "getDirectory", "Invalid directory type specified");
    return call.pushString(QXString<char>());
}

NATIVE(Sys_generateGUID) {
    NativeCall call(bridge, sp, handles);
    QX::Uuid id;
    QXString<char> text;
    // toString runs only if generate succeeded. If either fails the text is cleared, so the script
    // gets a complete identifier or an empty string, never a partial one.
    if (!id.generate() || !id.toString(text))
        text.clear();
    return call.pushString(text);
}

#undef NATIVE

// com.orrindal.Sys, in the class's order, with its automation natives (SysAutomationNatives.cpp).
const NativeInterface::NativeSpec kSys[] = {
    {"com.orrindal.Sys", "random", 2, 1, Sys_random},
    {"com.orrindal.Sys", "seedRandom", 1, 0, Sys_seedRandom},
    {"com.orrindal.Sys", "exit", 0, 0, Sys_exit},
    {"com.orrindal.Sys", "getTime", 0, 1, Sys_getTime},
    {"com.orrindal.Sys", "setScene", 2, 0, Sys_setScene},
    {"com.orrindal.Sys", "downloadScene", 2, 0, Sys_downloadScene},
    {"com.orrindal.Sys", "fetchLatestScene", 1, 1, Sys_fetchLatestScene},
    {"com.orrindal.Sys", "sendCommand", 2, 0, Sys_sendCommand},
    {"com.orrindal.Sys", "println", 1, 0, Sys_println},
    {"com.orrindal.Sys", "copyFont", 1, 0, Sys_copyFont},
    {"com.orrindal.Sys", "setCapsLock", 1, 0, Sys_setCapsLock},
    {"com.orrindal.Sys", "getCapsLock", 0, 1, Sys_getCapsLock},
    {"com.orrindal.Sys", "pause", 0, 0, Sys_pause},
    {"com.orrindal.Sys", "resume", 0, 0, Sys_resume},
    {"com.orrindal.Sys", "getDesktopScene", 0, 1, Sys_getDesktopScene},
    {"com.orrindal.Sys", "server", 0, 1, Sys_server},
    {"com.orrindal.Sys", "URL", 1, 0, Sys_URL},
    {"com.orrindal.Sys", "getPixel", 2, 1, Sys_getPixel},
    {"com.orrindal.Sys", "debugBreak", 1, 0, Sys_debugBreak},
    {"com.orrindal.Sys", "dumpStack", 0, 0, Sys_dumpStack},
    {"com.orrindal.Sys", "restart", 0, 0, Sys_restart},
    {"com.orrindal.Sys", "showSystemMouse", 1, 0, Sys_showSystemMouse},
    {"com.orrindal.Sys", "installMouse", 1, 0, Sys_installMouse},
    {"com.orrindal.Sys", "uninstallMouse", 0, 0, Sys_uninstallMouse},
    {"com.orrindal.Sys", "getPlatform", 0, 1, Sys_getPlatform},
    {"com.orrindal.Sys", "getSystemOS", 0, 1, Sys_getSystemOS},
    {"com.orrindal.Sys", "isTouchEnabled", 0, 1, Sys_isTouchEnabled},
    {"com.orrindal.Sys", "hasMouse", 0, 1, Sys_hasMouse},
    {"com.orrindal.Sys", "hasKeyboard", 0, 1, Sys_hasKeyboard},
    {"com.orrindal.Sys", "getMouseLocation", 0, 1, Sys_getMouseLocation},
    {"com.orrindal.Sys", "simulateButtonEvent", 3, 0, Sys_simulateButtonEvent},
    {"com.orrindal.Sys", "simulateMouseMoveEvent", 3, 0, Sys_simulateMouseMoveEvent},
    {"com.orrindal.Sys", "getCPUType", 0, 1, Sys_getCPUType},
    {"com.orrindal.Sys", "getCPUSpeed", 0, 1, Sys_getCPUSpeed},
    {"com.orrindal.Sys", "getCurrentScene", 0, 1, Sys_getCurrentScene},
    {"com.orrindal.Sys", "installPauseGraphic", 1, 0, Sys_installPauseGraphic},
    {"com.orrindal.Sys", "getDebugLevel", 1, 1, Sys_getDebugLevel},
    {"com.orrindal.Sys", "setDebugLevel", 2, 1, Sys_setDebugLevel},
    {"com.orrindal.Sys", "useLocalFont", 1, 0, Sys_useLocalFont},
    {"com.orrindal.Sys", "getActivityAvailibilityStatus", 1, 1, Sys_getActivityAvailibilityStatus},
    {"com.orrindal.Sys", "getActivityPercentDownloaded", 1, 1, Sys_getActivityPercentDownloaded},
    {"com.orrindal.Sys", "reviewActivity", 3, 1, Sys_reviewActivity},
    {"com.orrindal.Sys", "downloadActivity", 2, 1, Sys_downloadActivity},
    {"com.orrindal.Sys", "cancelDownloadForActivity", 2, 1, Sys_cancelDownloadForActivity},
    {"com.orrindal.Sys", "_pauseParam1", 1, 0, Sys__pauseParam1},
    {"com.orrindal.Sys", "_showSystemDialog", 3, 1, Sys__showSystemDialog},
    {"com.orrindal.Sys", "_destroySystemDialog", 0, 0, Sys__destroySystemDialog},
    {"com.orrindal.Sys", "getDesktopDimensions", 0, 1, Sys_getDesktopDimensions},
    {"com.orrindal.Sys", "getRuntimeFormatVersion", 0, 1, Sys_getRuntimeFormatVersion},
    {"com.orrindal.Sys", "_installWaitingGraphic", 1, 0, Sys__installWaitingGraphic},
    {"com.orrindal.Sys", "showWaitingGraphic", 1, 0, Sys_showWaitingGraphic},
    {"com.orrindal.Sys", "isWaitingGraphicShown", 0, 1, Sys_isWaitingGraphicShown},
    {"com.orrindal.Sys", "_getWaitingGraphic", 0, 1, pushRuntimeNode<waitingGraphic>},
    {"com.orrindal.Sys", "_getActorBeingBrowsed", 0, 1, pushRuntimeNode<browsedActor>},
    {"com.orrindal.Sys", "_getActorWithFocus", 0, 1, pushRuntimeNode<focusActor>},
    {"com.orrindal.Sys", "_getActorWithTextCursor", 0, 1, pushRuntimeNode<textCursorActor>},
    {"com.orrindal.Sys", "_getActorBeingDragged", 0, 1, pushRuntimeNode<draggedActor>},
    {"com.orrindal.Sys", "_getActorWithKeyboardFocus", 0, 1, pushRuntimeNode<keyboardFocusActor>},
    {"com.orrindal.Sys", "getRuntimeVersion", 0, 1, Sys_getRuntimeVersion},
    {"com.orrindal.Sys", "toggleMacroRecord", 0, 1, Sys_toggleMacroRecord},
    {"com.orrindal.Sys", "recordingMacro", 0, 1, Sys_recordingMacro},
    {"com.orrindal.Sys", "automationAllowed", 0, 1, Sys_automationAllowed},
    {"com.orrindal.Sys", "passURLToWebDriver", 1, 1, Sys_passURLToWebDriver},
    {"com.orrindal.Sys", "_getClipboardText", 0, 1, Sys__getClipboardText},
    {"com.orrindal.Sys", "_setClipboardText", 1, 1, Sys__setClipboardText},
    {"com.orrindal.Sys", "setRecordingPath", 1, 0, Sys_setRecordingPath},
    {"com.orrindal.Sys", "setRecordingPackage", 1, 0, Sys_setRecordingPackage},
    {"com.orrindal.Sys", "setRecordingProjectName", 1, 0, Sys_setRecordingProjectName},
    {"com.orrindal.Sys", "setRecordingJavaClassFileName", 1, 0, Sys_setRecordingJavaClassFileName},
    {"com.orrindal.Sys", "getConfigFieldValue", 1, 1, Sys_getConfigFieldValue},
    {"com.orrindal.Sys", "inAndroidLockTaskMode", 0, 1, Sys_inAndroidLockTaskMode},
    {"com.orrindal.Sys", "getDirectory", 1, 1, Sys_getDirectory},
    {"com.orrindal.Sys", "generateGUID", 0, 1, Sys_generateGUID},
};

} // namespace sys
} // namespace systemnatives

// Sys, then Keyboard, MessageBox, Print, IFile, IDir and Connector.
void NativeInterface::initClassDefsMainSys() {
    // The row count is taken from the array, so natives added to kSys need no second change here.
    // A native that is left out of the table is not registered by this call.
    addNatives(systemnatives::sys::kSys, std::size(systemnatives::sys::kSys));
    initClassDefsMainSysIo();
}
