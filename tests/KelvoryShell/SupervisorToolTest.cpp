// The Supervisor tool: one table of commands against a recording engine (every operation, with and without
// an evaluator, dotted activity paths, the start tag with two and three arguments) and an engine that throws
// because the engines were shut down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "KelvoryShell/ISupervisorTool.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Values/IException.h"

namespace supervisortooltest {

using Calls = std::vector<std::string>;

// Checks how the Supervisor tool turns command text into calls on the supervisor interface. A
// provider installed for the length of a scope gives the tool a recording supervisor, which writes
// each call and its arguments as text into a list owned by the test. The evaluator it may offer
// writes to the same list. The table compares that list and the result of OnRun for each command;
// the other tests cover a null request, a provider that throws, and the module's description.
class RecordingEvaluator : public supapi::EvaluatorCalls {
public:
    explicit RecordingEvaluator(Calls& calls) : m_calls(calls) {}
    void CheckPredictionSoon() override { m_calls.push_back("CheckPredictionSoon"); }
    void CheckPredictionChangeAsync() override { m_calls.push_back("CheckPredictionChangeAsync"); }
    Calls& m_calls;
};

class RecordingSupervisor : public supapi::SupervisorCalls {
public:
    // The evaluator is built in either case and shares the caller's list, so calls on both objects
    // are kept in the order they happen. The flag decides only whether GetEvaluator reveals it.
    RecordingSupervisor(Calls& calls, bool withEvaluator)
        : m_calls(calls), m_evaluator(calls), m_withEvaluator(withEvaluator) {}
    void CompleteCurrentActivity(bool success) override {
        m_calls.push_back(std::string("CompleteCurrentActivity ") + (success ? "true" : "false"));
    }
    void RunDefaultActivity() override { m_calls.push_back("RunDefaultActivity"); }
    void ExecuteNewActivity(const QXString<char>& path) override {
        m_calls.push_back("ExecuteNewActivity " + std::string(path));
    }
    void ExecuteNewActivity(const QXString<char>& first, const QXString<char>& second, bool flag) override {
        m_calls.push_back("ExecuteNewActivity " + std::string(first) + " " + std::string(second) + " " +
                          (flag ? "true" : "false"));
    }
    void NI_RunFirstActivity() override { m_calls.push_back("NI_RunFirstActivity"); }
    // The pointer leads into this object, so it is valid only while the supervisor itself is
    // alive. Null stands for a supervisor that has no evaluator.
    supapi::EvaluatorCalls* GetEvaluator() override { return m_withEvaluator ? &m_evaluator : nullptr; }
    Calls& m_calls;
    RecordingEvaluator m_evaluator;
    bool m_withEvaluator;
};

// Installs a provider for one scope. The provider is process-wide and the tests' lambdas capture
// locals by reference, so the destructor replaces it with null before those locals go.
struct InstalledSupervisor {
    explicit InstalledSupervisor(supapi::SupervisorCalls::Provider provider) {
        supapi::SupervisorCalls::install(std::move(provider));
    }
    ~InstalledSupervisor() { supapi::SupervisorCalls::install(nullptr); }
};

bool runCommand(ISupervisorTool& tool, const char* command) {
    // The request lives on the stack and ends with this call, so the command has to be finished
    // when OnRun returns.
    ICommandSGRoutedRequest request(command, nullptr);
    return tool.OnRun(&request);
}

TEST(ISupervisorTool, CommandTable) {
    // One row gives the command, whether an evaluator is offered, the expected result of OnRun and
    // the expected calls. An unknown name makes no call, yet returns true with an evaluator and
    // false without one, so the result alone does not show that something ran. For
    // ExecuteStartTag, "false" gives false, while "Yes", a bare true and a missing third argument
    // give true.
    struct Case {
        const char* command;
        bool evaluator;
        bool result;
        Calls calls;
    } cases[] = {
        {"Supervisor.CompleteCurrentActivity()", false, true, {"CompleteCurrentActivity true"}},
        {"Supervisor.RunDefaultActivity()", false, true, {"RunDefaultActivity"}},
        {"Supervisor.RunFirstActivity()", false, true, {"NI_RunFirstActivity"}},
        {"Supervisor.ExecuteActivity(\"Math.Grade1.Add\")",
         false,
         true,
         {"ExecuteNewActivity Math.Grade1.Add"}},
        {"Supervisor.ExecuteActivity()", true, false, {}},
        {"Supervisor.ExecuteStartTag(\"Math.Unit\",\"Start\",\"false\")",
         false,
         true,
         {"ExecuteNewActivity Math.Unit Start false"}},
        {"Supervisor.ExecuteStartTag(\"Math.Unit\",\"Start\",\"Yes\")",
         false,
         true,
         {"ExecuteNewActivity Math.Unit Start true"}},
        {"Supervisor.ExecuteStartTag(\"Math.Unit\",\"Start\",true)",
         false,
         true,
         {"ExecuteNewActivity Math.Unit Start true"}},
        // Two arguments: the closing parenthesis is no value, the flag is true.
        {"Supervisor.ExecuteStartTag(\"Math.Unit\",\"Start\")",
         false,
         true,
         {"ExecuteNewActivity Math.Unit Start true"}},
        {"Supervisor.ExecuteStartTag(\"Math.Unit\")", false, false, {}},
        {"Supervisor.StartPredictionChecks()", true, true, {"CheckPredictionSoon"}},
        {"Supervisor.StartPredictionChecks()", false, false, {}},
        {"Supervisor.CheckPredictionChange()", true, true, {"CheckPredictionChangeAsync"}},
        {"Supervisor.CheckPredictionChange()", false, false, {}},
        {"Supervisor.NoSuchOperation(1)", true, true, {}},
        {"Supervisor.NoSuchOperation(1)", false, false, {}},
        {"Supervisor.runfirstactivity()", true, true, {}}, // names compare exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.evaluator ? " with evaluator" : ""));
        // Declared before the installed provider, as is the counter, because the provider's lambda
        // refers to both and must be uninstalled first.
        Calls calls;
        int instances = 0;
        InstalledSupervisor installed([&] {
            ++instances;
            return std::make_shared<RecordingSupervisor>(calls, c.evaluator);
        });
        ISupervisorTool tool(nullptr, &ISupervisorToolModule::ToolDesc(), &GetSupervisorToolModule());
        EXPECT_EQ(runCommand(tool, c.command), c.result);
        EXPECT_EQ(calls, c.calls);
        // The tool asks the provider exactly once per command, even when the name is unknown or
        // arguments are missing.
        EXPECT_EQ(instances, 1);
    }
}

TEST(ISupervisorTool, NoRequestAndShutDownSupervisor) {
    ISupervisorTool tool(nullptr, &ISupervisorToolModule::ToolDesc(), &GetSupervisorToolModule());
    // A null request counts as success and needs no supervisor: this test has not installed a
    // provider yet.
    EXPECT_TRUE(tool.OnRun(nullptr));
    testsupport::LogCapture log;
    // The return type is spelled out because the body only throws. It would otherwise be deduced
    // as void, which does not fit the provider.
    InstalledSupervisor installed([]() -> std::shared_ptr<supapi::SupervisorCalls> {
        throw IException(IException::kSupervisorInstance, "Supervisors are shut down");
    });
    // The exception must not leave OnRun. It becomes a false result, and its message goes to the
    // log that the capture above is already collecting.
    EXPECT_FALSE(runCommand(tool, "Supervisor.RunFirstActivity()"));
    EXPECT_FALSE(log.matching("Supervisors are shut down").empty());
}

TEST(ISupervisorTool, ModuleDescribesAndCreatesTheTool) {
    const ExtensionDesc_t* desc = GetSupervisorToolModule().GetExtensionDesc(0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->m_name, QXString<char>("Supervisor"));
    EXPECT_EQ(desc->m_description, QXString<char>("Supervisor Tool"));
    EXPECT_EQ(desc->m_version, 1);
    EXPECT_EQ(desc->m_kind, 0);
    EXPECT_EQ(desc->m_vendor, QXString<char>(kOrrindalExtensionVendor));
    // A null runtime is enough here, since registering the module and creating the tool work
    // without one.
    IExtensionMgr manager(nullptr);
    EXPECT_EQ(manager.RegisterExtensionsLinked(GetSupervisorToolModule()), 1);
    std::unique_ptr<ITool> tool(manager.CreateExtObj("Supervisor"));
    ASSERT_NE(dynamic_cast<ISupervisorTool*>(tool.get()), nullptr);
    EXPECT_EQ(tool->GetName(), QXString<char>("Supervisor"));
}

} // namespace supervisortooltest
