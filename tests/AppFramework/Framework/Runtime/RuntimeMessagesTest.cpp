// Thread messages, "Sys" commands and tools: the message table in one table test (scene offer first, then the
// runtime's own action), "VersionMismatch" handled once, "ISceneFramework" calls on the named scenes, the
// logoff, a tool made once and run twice, a tool that fails OnInit reported and not kept, and "Sys" "pause"
// in any case pausing without consuming the command.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/RuntimePauseFakes.h"
#include "AudioEngineMix/Source/core/MixerTestSupport.h"
#include "Utils/Values/VDictionary.h"

namespace runtimemessagestest {

using namespace pausefakes;
using runtimefakes::Journal;

// Wraps string-keyed values in a reference-counted dictionary and returns it as one variant, the
// shape in which these tests hand named parameters to a message. The counted pointer inside the
// variant keeps the dictionary alive after this function returns.
IVariant dictionary(std::initializer_list<std::pair<const char*, IVariant>> entries) {
    CountedPointer<VDictionary> d(new VDictionary());
    for (const auto& [key, value] : entries)
        (*d)[key] = value;
    return IVariant(d);
}

// Two scenes run in each test, Desk as the desktop and Lesson beside it, so a message offered to
// every running scene shows up as two script calls. Both report system notifications to the script
// as "onSys", which puts pauses into the same call list.
class RuntimeMessages : public ::testing::Test {
protected:
    RuntimeMessages() {
        m_desk = runningScene(m_runtime, "Desk");
        m_runtime.SubmitDesktopScene(m_desk, true);
        m_lesson = runningScene(m_runtime, "Lesson");
        m_runtime.SubmitScene(m_lesson, true);
        // Starting the scenes may already have called the script; the list is emptied so that a
        // test sees the calls of its own messages.
        m_machine.m_calls.clear();
    }
    // The scenes have to go in the destructor's body, while the runtime, the graphics and the
    // script machine are still alive: members are destroyed after it. The file bases are shared by
    // the whole program and would otherwise reach the next test.
    ~RuntimeMessages() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }
    // Hands the message straight to the runtime on the calling thread, without a queue, so its
    // effects can be checked as soon as this returns. The result tells whether a script answered,
    // not whether the runtime acted: a "DownloadBegin" that pauses the runtime still gives false.
    bool post(const char* msgClass, const char* command, const IVariant& argument = IVariant()) {
        CountedPointer<IThreadMessage> message(
            new IThreadMessage(interned(msgClass), interned(command), argument));
        return m_runtime.handleThreadMessage(message);
    }

    // The order of declaration matters: the graphics hold the journal and the token listener holds
    // the runtime. Destruction runs backwards, so the listener can still remove itself from a live
    // runtime, and the runtime ends before the graphics and the machine.
    Journal m_journal;
    ArgumentMachine m_machine;
    runtimefakes::RecordingGraphics m_graphics{m_journal};
    PauseRuntime m_runtime;
    TokenListener m_tokens{m_runtime};
    IScene* m_desk = nullptr;
    IScene* m_lesson = nullptr;
};

TEST_F(RuntimeMessages, TheMessageTable) {
    struct Case {
        const char* msgClass;
        const char* command;
        IVariant argument;
        int lengthyBefore; // lengthy-operation levels set up first
        int lengthyAfter;
        int pausedAfter; // the pause count after
    };
    // Pauses do not follow the levels one to one, since only the first level pauses.
    // "DownloadAborted" starts at two levels and ends at one, still with a single pause.
    // "DownloadProgress" closes its level when Current reaches Total: 4 of 5 keeps it, 5 of 5 ends
    // it. Login opens a level at 10 percent, adds none at 50 and closes it at 100. "PlayState"
    // pauses without any level, and the rows that end a level at 0 stay at 0.
    const Case cases[] = {
        {"Super", "DownloadBegin", IVariant(), 0, 1, 1},
        {"Super", "DownloadAborted", IVariant(), 2, 1, 1},
        {"Super", "DownloadRangeComplete", IVariant(), 1, 0, 0},
        {"Super", "DownloadProgress", dictionary({{"Total", IVariant(5)}, {"Current", IVariant(4)}}), 1, 1,
         1},
        {"Super", "DownloadProgress", dictionary({{"Total", IVariant(5)}, {"Current", IVariant(5)}}), 1, 0,
         0},
        {"Super", "ActivityReady", IVariant(), 1, 0, 0},
        {"Super", "ActivityReady", IVariant(), 0, 0, 0},
        {"Login", "Progress", dictionary({{"percent", IVariant(10)}}), 0, 1, 1},
        {"Login", "Progress", dictionary({{"percent", IVariant(50)}}), 1, 1, 1},
        {"Login", "Progress", dictionary({{"percent", IVariant(100)}}), 1, 0, 0},
        {"Runtime", "BeginLengthyOp", IVariant(), 0, 1, 1},
        {"Runtime", "EndLengthyOp", IVariant(), 1, 0, 0},
        {"Runtime", "EndLengthyOp", IVariant(), 0, 0, 0},
        {"Runtime", "PlayState", dictionary({{"PlayState", IVariant("Pause")}}), 0, 0, 1},
        {"Runtime", "PlayState", dictionary({{"PlayState", IVariant("Stop")}}), 0, 0, 0},
        {"AssetGroup", "Progress", IVariant(), 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.msgClass) + " " + c.command);
        for (int i = 0; i < c.lengthyBefore; ++i)
            m_runtime.BeginLengthyOperation();
        // Setting up the levels pauses the runtime, which itself calls "onSys" on the scenes.
        // Without this, those calls would stand in front of the offer that is checked below.
        m_machine.m_calls.clear();
        EXPECT_FALSE(post(c.msgClass, c.command, c.argument)) << "no script answered";
        // The scene offer comes first, on every running scene, with the parameter as a pointer.
        const std::string method = std::string(c.msgClass) + c.command;
        ASSERT_EQ(m_machine.callsTo(method).size(), 2u);
        // The object number before the colon differs per scene, so it is cut off:
        // "<object>:SuperDownloadBegin(ptr)" is compared as ":SuperDownloadBegin(ptr)". Being
        // first in the list shows that the offer came before the "onSys" calls of the runtime's
        // own pause.
        EXPECT_EQ(m_machine.m_calls.front().substr(m_machine.m_calls.front().find(':')),
                  ":" + method + "(ptr)");
        EXPECT_EQ(m_runtime.GetLengthyOpCount(), c.lengthyAfter);
        EXPECT_EQ(m_runtime.GetPauseCount(), c.pausedAfter);
        // Brings the next row back to no pause and no level. The "PlayState" "Pause" row leaves a
        // pause that belongs to no lengthy operation, so ending the levels alone would not remove
        // it.
        m_runtime.CloseAllDialogs();
        while (m_runtime.GetLengthyOpCount() > 0)
            m_runtime.EndLengthyOperation();
    }
}

TEST_F(RuntimeMessages, PlayStateNeverNestsAndAScriptAnswerIsReported) {
    const IVariant pause = dictionary({{"PlayState", IVariant("Pause")}});
    post("Runtime", "PlayState", pause);
    post("Runtime", "PlayState", pause);
    EXPECT_EQ(m_runtime.GetPauseCount(), 1);
    post("Runtime", "PlayState", dictionary({{"PlayState", IVariant("Resume")}}));
    post("Runtime", "PlayState", dictionary({{"PlayState", IVariant("Resume")}}));
    EXPECT_EQ(m_runtime.GetPauseCount(), 0);

    // The script method is the message class and the command joined, so this key answers the post
    // below. The returned true is what makes the result differ from the table's rows.
    m_machine.m_answers["AssetGroupProgress"] = IVariant(true);
    EXPECT_TRUE(post("AssetGroup", "Progress"));
}

// The second post carries the same parameters, yet the listener records one token: the runtime
// remembers that it has reported a mismatch.
TEST_F(RuntimeMessages, VersionMismatchIsHandledOncePerRuntime) {
    const IVariant parms = dictionary({{"message", IVariant("old runtime")}, {"priority", IVariant(0)}});
    post("Runtime", "VersionMismatch", parms);
    post("Runtime", "VersionMismatch", parms);
    EXPECT_EQ(m_tokens.m_tokens, std::vector<std::string>{"RTSceneVersionMismatch"});
}

TEST_F(RuntimeMessages, SceneFrameworkCallsTheNamedScenesWithTheArguments) {
    IVariant::VArray arguments{IVariant(7), IVariant(8)};
    const IVariant parms = dictionary(
        {{"InvokeMethod", IVariant("doIt")}, {"Scene", IVariant("Lesson")}, {"Parms", IVariant(arguments)}});
    // "Parms" is an array, but the script receives its elements as separate arguments, hence
    // (7,8). Desk runs too and must not be called, as "Scene" names Lesson. The answer 1 makes the
    // post return true.
    m_machine.m_answers["doIt"] = IVariant(1);
    EXPECT_TRUE(post("ISceneFramework", "Call", parms));
    const std::vector<std::string> calls = m_machine.callsTo("doIt");
    ASSERT_EQ(calls.size(), 1u) << "only the scene of that name";
    EXPECT_EQ(calls.front().substr(calls.front().find(':')), ":doIt(7,8)");
}

TEST_F(RuntimeMessages, ResumeCurrentActivityAndLogoffTakeThePreemptedScenes) {
    IScene* quiz = runningScene(m_runtime, "Quiz");
    m_runtime.SubmitDesktopScene(IRuntime::SubmitSceneRequest{quiz, IRuntime::kRequestPreempt});
    ASSERT_EQ(m_runtime.GetPreemptedScenes(), std::vector<ISceneGraph*>{m_desk});

    post("Super", "ResumeCurrentActivity");
    EXPECT_TRUE(m_runtime.GetPreemptedScenes().empty());
    {
        // Resuming does not start Desk at once; it queues a request for it. The queue is static
        // and guarded by this mutex, so the entry is removed here: left behind, it would point to
        // a scene of a runtime that is gone.
        QX::MutexLock lock(IRuntime::g_DownloadMutex);
        ASSERT_EQ(IRuntime::g_arScenesReadyToRun.size(), 1u);
        EXPECT_EQ(IRuntime::g_arScenesReadyToRun[0].m_scene, m_desk);
        EXPECT_EQ(IRuntime::g_arScenesReadyToRun[0].m_flags, IRuntime::kRequestResumePreempted);
        IRuntime::g_arScenesReadyToRun.clear();
    }

    // The queued request for Desk was dropped above, so Quiz is still the desktop scene and is the
    // one that Second preempts. A logoff then ends the preempted scene instead of queueing it to
    // resume.
    IScene* second = runningScene(m_runtime, "Second");
    m_runtime.SubmitDesktopScene(IRuntime::SubmitSceneRequest{second, IRuntime::kRequestPreempt});
    ASSERT_EQ(m_runtime.GetPreemptedScenes(), std::vector<ISceneGraph*>{quiz});
    post("IAdmin", "Logoff");
    EXPECT_TRUE(m_runtime.GetPreemptedScenes().empty());
    EXPECT_FALSE(m_runtime.IsRunning(quiz));
}

class VolumeEngine : public audiotest::ChannelEngine {
public:
    void SetMasterVolume(float volume) override { m_volumes.push_back(volume); }
    std::vector<float> m_volumes;
};

TEST_F(RuntimeMessages, AudioCommandsSetTheMasterVolume) {
    VolumeEngine engine;
    m_runtime.UseAudioEngine(&engine);
    post("Runtime", "AudioCmd",
         dictionary({{"AudioCmd", IVariant("SetMasterVolume")}, {"AudioVolume", IVariant(0.25f)}}));
    // "Mute" carries a volume as well, but 0.5 must not arrive as a master volume; the single 0.25
    // comes from the first command.
    post("Runtime", "AudioCmd",
         dictionary({{"AudioCmd", IVariant("Mute")}, {"AudioVolume", IVariant(0.5f)}}));
    EXPECT_EQ(engine.m_volumes, std::vector<float>{0.25f});
    // The engine is a local of this test while the runtime lives on in the fixture, so it has to
    // be detached before it goes out of scope.
    m_runtime.UseAudioEngine(nullptr);
}

TEST_F(RuntimeMessages, LoginForgetsTheInternalUserAnswer) {
    m_runtime.SetUserIsUs(true);
    EXPECT_TRUE(m_runtime.isUserUs());
    post("Login", "Progress", dictionary({{"percent", IVariant(50)}}));
    EXPECT_FALSE(m_runtime.isUserUs()) << "asked again: nobody is logged in";
}

// Tools.
class CountingTool : public ITool {
public:
    CountingTool(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL* module)
        : ITool(runtime, desc, module) {
        // Counted in the constructor, before OnInit, so a tool that then fails to initialize is
        // included.
        ++s_made;
    }
    bool OnInit() override { return !s_failInit; }
    bool OnRun(ICommandSGRoutedRequest*) override {
        ++s_runs;
        return true;
    }
    void OnActivation(bool) override {}
    // The runtime creates the tools through the factory function and the test holds no pointer to
    // them, so counters and the failure switch are static. They outlast a test and must be set
    // before use.
    static inline int s_made = 0;
    static inline int s_runs = 0;
    static inline bool s_failInit = false;
};

ITool* createCountingTool(IRuntime* runtime, AExtensionModuleDLL* module) {
    return new CountingTool(runtime, module->GetExtensionDesc(0), module);
}

// Offers one extension whose description is a member of the module. The runtime's side receives a
// pointer to it, so the module has to outlive the manager and the tools made from it.
class ToolModule : public AExtensionModuleDLL {
public:
    ToolModule() {
        m_desc.m_name = "Sketch";
        m_desc.m_vendor = kOrrindalExtensionVendor;
        m_desc.m_version = 1;
        m_desc.m_create = &createCountingTool;
    }
    bool OnLoad(IRuntime*, ExtensionLoadReason_t) override { return true; }
    void OnUnload() override {}
    int GetNumExtensions() override { return 1; }
    const ExtensionDesc_t* GetExtensionDesc(int index) override { return index == 0 ? &m_desc : nullptr; }
    ExtensionDesc_t m_desc;
};

TEST_F(RuntimeMessages, AToolIsMadeOnceAndAFailedInitIsReportedAndNotKept) {
    ToolModule module;
    IExtensionMgr manager(&m_runtime);
    manager.RegisterExtensionsLinked(module);
    m_runtime.SetExtensionMgr(&manager);
    CountingTool::s_made = CountingTool::s_runs = 0;

    CountingTool::s_failInit = true;
    ICommandSGRoutedRequest failing("Sketch", nullptr);
    // A tool that cannot initialize still consumes its command: the result is true and the request
    // is marked handled, while the failure is visible in the error list.
    EXPECT_TRUE(m_runtime.OnCommand(m_desk, failing));
    EXPECT_TRUE(failing.m_handled);
    EXPECT_EQ(m_runtime.m_errors, std::vector<std::string>{"Unable to initialize tool: Sketch"});
    EXPECT_EQ(m_runtime.isToolRunning("Sketch"), nullptr);

    CountingTool::s_failInit = false;
    ICommandSGRoutedRequest first("Sketch", nullptr);
    // The text before the semicolon names the tool, so both commands reach "Sketch". The first
    // makes it and the second reuses it: made goes from 1 (the failed one) to 2, and two runs show
    // that the failed tool was not run.
    ICommandSGRoutedRequest second("Sketch;again", nullptr);
    EXPECT_TRUE(m_runtime.OnCommand(m_desk, first));
    EXPECT_TRUE(m_runtime.OnCommand(m_desk, second));
    EXPECT_EQ(CountingTool::s_made, 2) << "one failed, one kept";
    EXPECT_EQ(CountingTool::s_runs, 2);
    EXPECT_NE(m_runtime.isToolRunning("Sketch"), nullptr);
    EXPECT_EQ(m_runtime.isToolRunning("sketch"), nullptr) << "names compare exactly";

    m_runtime.m_errors.clear();
    EXPECT_FALSE(m_runtime.RunTool("Missing", nullptr));
    EXPECT_EQ(m_runtime.m_errors, std::vector<std::string>{"Tool not found: Missing"});
    // The tools are closed while the module and the manager still exist, and the runtime then lets
    // go of the manager; both are locals, destroyed at the end of the test.
    m_runtime.CloseTools();
    m_runtime.SetExtensionMgr(nullptr);
}

TEST_F(RuntimeMessages, SysPauseInAnyCasePausesWithoutConsumingTheCommand) {
    for (const char* text : {"Sys;pause", "SYS;PAUSE", "sys;Pause"}) {
        ICommandSGRoutedRequest request(text, nullptr);
        EXPECT_FALSE(m_runtime.OnCommand(m_desk, request)) << text;
    }
    // Pauses by command nest, unlike "PlayState": three commands give a count of 3, and one resume
    // leaves 2.
    EXPECT_EQ(m_runtime.GetPauseCount(), 3);
    ICommandSGRoutedRequest resume("Sys;resume", nullptr);
    EXPECT_FALSE(m_runtime.OnCommand(m_desk, resume));
    EXPECT_EQ(m_runtime.GetPauseCount(), 2);
    ICommandSGRoutedRequest other("Other;pause", nullptr);
    m_runtime.OnCommand(m_desk, other);
    EXPECT_EQ(m_runtime.GetPauseCount(), 2);
}

TEST_F(RuntimeMessages, MacroRecordingIsToldToAllButTheLastScene) {
    m_runtime.notifyRecordMacro(IRuntime::kRecording);
    EXPECT_TRUE(m_machine.callsTo("OnRecordMacro").empty()) << "not allowed";
    m_runtime.SetAllowAutomation(false, true);
    m_runtime.notifyRecordMacro(IRuntime::kRecording);
    const std::vector<std::string> calls = m_machine.callsTo("OnRecordMacro");
    // Of the two running scenes one is told, since the last is left out. The earlier notification
    // added nothing, so this single call belongs to the second one.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().substr(calls.front().find(':')), ":OnRecordMacro(1)");
    m_runtime.SetAllowAutomation(false, false);
}

} // namespace runtimemessagestest
