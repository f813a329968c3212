// The script machine in the runtime: installed for the runtime's life, collecting at the end of each frame
// unless a scene load halts collection, and the null machine back afterwards.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/IRuntime.h"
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

} // namespace scriptmachinetest
