// The script machine in the runtime: installed for the runtime's life, collecting at the end of each frame
// unless a scene load halts collection, and the null machine back afterwards; a scene's script object made
// with the scene's node, whose handle its constructor gets.
#include <gtest/gtest.h>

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
    EXPECT_EQ(interpreter.GetVariantFieldValue(unsigned(plain), "c").toInt32(), 42) << "an integer goes as it is";
}

} // namespace scriptmachinetest
