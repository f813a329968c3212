// The script invoker on the real script machine, with a class compiled by javac.
#include <gtest/gtest.h>

#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "Supervisor/Scripts/IScriptInvoker.h"

namespace {

class InvokerOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        m_store.addClass("sample.Invoked");
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        // IScriptInvoker reaches its machine through this one global pointer, so TearDown clears
        // it before m_machine is destroyed with the fixture.
        ScriptObjects::install(&m_machine);
    }
    void TearDown() override { ScriptObjects::install(nullptr); }

    // Declared before m_machine, so the classes are destroyed after the machine that loads them.
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

TEST_F(InvokerOnTheMachine, EveryCallRunsOnAFreshObject) {
    IVariant result;
    for (int call = 0; call < 3; ++call) {
        IScriptInvoker::InvokeScript(result, "sample.Invoked.bump");
        EXPECT_EQ(result.toInt32(), 1) << "an object kept between calls would count on";
    }
    // The elements of the array arrive as separate arguments, so add gets 2 and 40.
    IScriptInvoker::InvokeScript(result, "sample.Invoked.add",
                                 IVariant(IVariant::VArray{IVariant(2), IVariant(40)}));
    EXPECT_EQ(result.toInt32(), 42);
    // A class the machine cannot find gives no result.
    IScriptInvoker::InvokeScript(result, "sample.Missing.run");
    // The result still held 42 from the call before, so null shows that a failed lookup overwrites
    // it instead of leaving the old value.
    EXPECT_TRUE(result.isNull());
}

} // namespace
