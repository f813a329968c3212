// The script machine in the runtime: installed for the runtime's life, collecting at the end of each frame
// unless a scene load halts collection, and the null machine back afterwards; a scene's script object made
// with the scene's node, whose handle its constructor gets; the runtime's restart of the machine leaves no
// loaded graph naming a handle of the old session; a lesson paused and resumed by its script and the learner
// logging off mid-sentence, with the log-off scene restarting the machine.
#include <gtest/gtest.h>

#include "AppFramework/Communication/LogoffScene.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/AudioTrackWorld.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptMachine.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/Threads.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

namespace scriptmachinetest {

TEST(ScriptMachineInRuntime, InstalledAndCollectingAtTheEndOfFrames) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    store.addRuntimeClasses();
    IRuntime runtime;
    {
        ScriptMachine machine(runtime);
        Interpreter& interpreter = machine.interpreter();
        EXPECT_EQ(&ScriptObjects::installed(), static_cast<ScriptObjects*>(&interpreter));
        EXPECT_FALSE(ScriptObjects::installed().IsStopped());

        const int garbage = interpreter.NewArray(4, Interpreter::kInt);
        interpreter.m_allocatedBytes = Interpreter::kCollectThreshold + 1;
        runtime.HaltCollection();
        runtime.RunGameLoop();
        EXPECT_NE(interpreter.m_handles[garbage].m_object, nullptr) << "a scene load is in progress";
        runtime.ResumeCollection();
        runtime.RunGameLoop();
        EXPECT_EQ(interpreter.m_handles[garbage].m_object, nullptr);
    }
    EXPECT_TRUE(ScriptObjects::installed().IsStopped() == false);
    EXPECT_THROW(ScriptObjects::installed().NewObj(UniqueString::Get("x.Y"), false, IVariant()), IException)
        << "the null machine is back";
}

TEST(ScriptMachineInRuntime, AScriptObjectMadeWithANodeGetsTheNodesHandle) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    store.addRuntimeClasses();
    store.addClass("sample.Base");
    store.addClass("sample.Derived"); // Derived(int start) keeps start in its field "c"
    MGroup scene("Scene");
    IRuntime runtime;
    ScriptMachine machine(runtime);
    Interpreter& interpreter = machine.interpreter();
    const QXString<char>* derived = UniqueString::Get("sample.Derived");

    const int object = interpreter.NewObj(derived, true, IVariant(IPtr(static_cast<ISceneGNode*>(&scene))));
    ASSERT_NE(object, 0);
    const int handle = interpreter.GetVariantFieldValue(unsigned(object), "c").toInt32();
    void* found = nullptr;
    EXPECT_EQ(interpreter.m_native->m_resources.lookup(handle, ScriptHandles::kNode, found),
              NativeInterface::NativeResource::Lookup::kFound);
    EXPECT_EQ(found, static_cast<ISceneGNode*>(&scene)) << "the node natives resolve it";

    const int plain = interpreter.NewObj(derived, true, IVariant(42));
    EXPECT_EQ(interpreter.GetVariantFieldValue(unsigned(plain), "c").toInt32(), 42)
        << "an integer goes as it is";
}

// Log-off restarts the machine while graphs stay loaded (the desktop, asset bags): each lets go of its script
// object, so that none names a handle the new session gives to another object.
TEST(ScriptMachineInRuntime, ARestartLeavesNoLoadedGraphWithAnOldHandle) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    store.addRuntimeClasses();
    for (const char* cls : {"sample.Base", "sample.Derived", "sample.Lesson", "com.orrindal.Scene"})
        store.addClass(cls);
    IRuntime runtime;
    runtime.GetNodeFactory(); // registers the node classes, the graphs' among them
    ScriptMachine machine(runtime);
    Interpreter& interpreter = machine.interpreter();
    const QXString<char>* project = UniqueString::Get("sample");
    std::vector<ISceneGraph*> graphs;
    for (const auto& [name, type] : {std::pair<const char*, int>{"Lesson", 22}, {"Derived", 3}}) {
        auto* graph =
            dynamic_cast<ISceneGraph*>(FileBase::AddFileBase(project, UniqueString::Get(name), type));
        ASSERT_NE(graph, nullptr) << name;
        graph->GetClassVersions().emplace_back(UniqueString::Get(graph->GetQualifiedName()), 0, true);
        ASSERT_TRUE(graph->createKexClassRef());
        ASSERT_NE(graph->GetScriptObject(), 0) << name;
        graphs.push_back(graph);
    }
    const int lessonObject = graphs[0]->GetScriptObject();
    EXPECT_EQ(interpreter.InvokeMethod(lessonObject, UniqueString::Get("node"), {}, true).toInt32(),
              interpreter.m_native->m_resources.getHandle(static_cast<ISceneGNode*>(graphs[0]),
                                                          ScriptHandles::kNode));

    runtime.KillInterpreter();
    ASSERT_TRUE(runtime.StartInterpreter());
    for (ISceneGraph* graph : graphs)
        EXPECT_EQ(graph->GetScriptObject(), 0) << graph->GetName()->c_str();
    // The new session numbers its objects from 1 again: the old numbers now name other objects.
    const int fresh = interpreter.NewObj(UniqueString::Get("sample.Base"), false, IVariant());
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(interpreter.m_registeredRefs, std::list<int32_t>{fresh});
    FileBase::RemoveAllFileBases();
}

// A lesson speaks over a preempted story that still sounds, with an asset bag loaded beside them. The
// lesson's script pauses and resumes it; then the learner logs off mid-sentence: the log-off scene takes the
// desktop and the lesson's line (one that may not be cut) stops within that frame; the "IAdmin" "Logoff" that
// the login controller's worker posts once the server has logged the learner off (posted by the test here)
// deletes the story with its sound within its frame; the log-off scene restarts the machine, and neither an
// old handle nor the bag that stays loaded answers for the old session.
TEST(ScriptMachineInRuntime, LoggingOffMidSentenceSilencesTheLessonsAndRestartsTheMachine) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    store.addRuntimeClasses();
    for (const char* cls : {"sample.Base", "sample.Derived", "sample.Lesson", "com.orrindal.Scene"})
        store.addClass(cls);
    for (const char* ext : {".pcm", ".tms"}) {
        const std::string bytes = testsupport::readFile(audiotrackworld::speechFolder() + "/line" + ext);
        store.m_store->add(std::string("line") + ext, 1, uint32_t(bytes.size()), bytes);
    }
    audiotrackworld::SoundingEngine engine;
    IRuntime runtime;
    runtime.GetNodeFactory();
    runtime.UseAudioEngine(&engine);
    ScriptMachine machine(runtime);
    Interpreter& interpreter = machine.interpreter();
    const QXString<char>* project = UniqueString::Get("sample");
    const auto speaking = [&](const char* name, uint32_t flags, bool scripted) {
        IScene* scene = IScene::FindScene(project, UniqueString::Get(name), &runtime);
        scene->InitNewScene();
        if (scripted)
            scene->GetClassVersions().emplace_back(UniqueString::Get(scene->GetQualifiedName()), 0, true);
        auto* line = new IAudioTrack2("Line");
        line->SetFile("line", 1);
        line->OrFlags(IAudioTrack2::kPcmSound | IAudioTrack2::kHasWords | flags);
        line->SetLength(1200);
        scene->GetContentGroup()->InsertChild(line, -1);
        return std::pair<IScene*, IAudioTrack2*>(scene, line);
    };
    const auto channelOf = [](IAudioTrack2* track) { return int(track->GetChannel()->GetChannelId()); };

    auto [story, storyLine] = speaking("Story", 0, false);
    runtime.SubmitDesktopScene(story, true);
    runtime.RunGameLoop();
    ASSERT_NE(storyLine->GetChannel(), nullptr);
    const int storyChannel = channelOf(storyLine);
    auto [lesson, lessonLine] = speaking("Lesson", IAudioTrack2::kDoNotCut, true);
    runtime.SubmitDesktopScene(IRuntime::SubmitSceneRequest{lesson, IRuntime::kRequestPreempt});
    runtime.RunGameLoop();
    ASSERT_NE(lessonLine->GetChannel(), nullptr);
    const int lessonChannel = channelOf(lessonLine);
    auto* bag = dynamic_cast<ISceneGraph*>(FileBase::AddFileBase(project, UniqueString::Get("Derived"), 3));
    ASSERT_NE(bag, nullptr);
    bag->GetClassVersions().emplace_back(UniqueString::Get("sample.Derived"), 0, true);
    ASSERT_TRUE(bag->createKexClassRef());
    const int oldLessonObject = lesson->GetScriptObject();
    ASSERT_NE(oldLessonObject, 0);
    ASSERT_NE(bag->GetScriptObject(), 0);
    EXPECT_EQ(engine.sounding(), (std::vector<int>{storyChannel, lessonChannel}));

    interpreter.InvokeMethod(oldLessonObject, UniqueString::Get("pause"), {}, false);
    EXPECT_TRUE(lesson->IsPaused());
    EXPECT_EQ(engine.sounding(), std::vector<int>{storyChannel});
    runtime.RunGameLoop();
    interpreter.InvokeMethod(oldLessonObject, UniqueString::Get("resume"), {}, false);
    EXPECT_EQ(engine.sounding(), (std::vector<int>{storyChannel, lessonChannel}));

    // The Supervisor's log-off queues the log-off scene; its frame ends the lesson.
    IRuntime::AddSceneToReadyToRunList(
        IRuntime::SubmitSceneRequest{LogoffScene::make(), IRuntime::kRequestPlain});
    runtime.RunGameLoop();
    auto* logoff = dynamic_cast<LogoffScene*>(runtime.GetDesktopScene());
    ASSERT_NE(logoff, nullptr);
    EXPECT_EQ(engine.sounding(), std::vector<int>{storyChannel}) << "the lesson is silent within the frame";
    EXPECT_FALSE(runtime.IsRunning(lesson));
    for (int i = 0; i < 3 && logoff->GetState() < 2; ++i)
        runtime.RunGameLoop();
    ASSERT_EQ(logoff->GetState(), 2) << "waiting for the server's log-off";

    IThreadMessage::Post("IAdmin", "Logoff", IVariant());
    runtime.RunGameLoop();
    EXPECT_TRUE(runtime.GetPreemptedScenes().empty());
    EXPECT_TRUE(engine.sounding().empty()) << "the story is silent within the frame";
    ASSERT_TRUE(testsupport::waitFor([&] {
        runtime.RunGameLoop();
        return logoff->GetState() == 6;
    }));
    EXPECT_FALSE(ScriptObjects::installed().IsStopped()) << "restarted";
    EXPECT_EQ(bag->GetScriptObject(), 0) << "the bag stays loaded without its old object";
    EXPECT_TRUE(interpreter.InvokeMethod(oldLessonObject, UniqueString::Get("node"), {}, true).isNull());
    const int fresh = interpreter.NewObj(UniqueString::Get("sample.Base"), false, IVariant());
    EXPECT_NE(fresh, 0);
    for (FileBase* file : FileBase::AllFileBases()) {
        if (auto* graph = dynamic_cast<ISceneGraph*>(file)) {
            EXPECT_NE(graph->GetScriptObject(), fresh) << graph->GetName()->c_str();
        }
    }
    EXPECT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
    runtime.PurgeAllScenes();
    IAudioTrackBase::StopAudioTracks(nullptr);
    runtime.UseAudioEngine(nullptr);
    FileBase::RemoveAllFileBases();
}

} // namespace scriptmachinetest
