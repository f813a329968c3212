// The script machine in the runtime: installed for the runtime's life, collecting at the end of each frame
// unless a scene load halts collection, and the null machine back afterwards; a scene's script object made
// with the scene's node, whose handle its constructor gets; the runtime's restart of the machine leaves no
// loaded graph naming a handle of the old session.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptMachine.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"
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
    for (const char* cls : {"sample.Base", "sample.Derived", "sample.Lesson"})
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

} // namespace scriptmachinetest
