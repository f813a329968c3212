// Commands and routed requests: the processor destroys every command it is handed, whichever way the run
// ends; routed request texts split at the first separator; the command name's fall-backs.
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/ACommand.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

namespace routedcommandtest {

// Ends in the given state (or throws) and counts its destruction.
class ScriptedCommand : public ACommand {
public:
    // The counter is held by reference because it is read after the command is gone, so it has to
    // be declared before the command and outlive it.
    ScriptedCommand(int& destroyed, State endState, bool throws = false)
        : ACommand("Scripted", 0, 0), m_destroyed(destroyed), m_endState(endState), m_throws(throws) {}
    ~ScriptedCommand() override { ++m_destroyed; }
    // In a throwing command SetState is never reached, so the end state given to it has no effect.
    void Execute() override {
        if (m_throws)
            throw std::runtime_error("command failed hard");
        SetState(m_endState);
    }

private:
    int& m_destroyed;
    State m_endState;
    bool m_throws;
};

// Refuses whatever command it is asked about, so the disabled path can be reached without
// registering anything.
class DisablingProcessor : public ICommandProcessor {
public:
    bool IsCommandDisabled(const ACommand*) override { return true; }
};

TEST(ICommandProcessor, DestroysTheCommandOnEveryPath) {
    // Each row gives the end state, whether Execute throws, whether the processor refuses, and the
    // expected result. Of the three states that are run to their end only kFailed gives false;
    // kNotRun counts as success. The refused row expects false although its command would have
    // ended in kDone, and the result of the throwing row is not read.
    const struct {
        ACommand::State endState;
        bool throws;
        bool disabled;
        bool result;
    } cases[] = {
        {ACommand::kDone, false, false, true},   {ACommand::kFailed, false, false, false},
        {ACommand::kNotRun, false, false, true}, {ACommand::kDone, false, true, false},
        {ACommand::kDone, true, false, false},
    };
    for (const auto& c : cases) {
        int destroyed = 0;
        ICommandProcessor plain;
        DisablingProcessor disabling;
        ICommandProcessor& processor = c.disabled ? disabling : plain;
        // There is no matching delete: ownership passes to the processor with the call, and
        // deleting here as well would destroy the command twice. A command the processor forgot
        // would leave the counter at 0.
        auto* command = new ScriptedCommand(destroyed, c.endState, c.throws);
        if (c.throws)
            EXPECT_THROW(processor.Execute(command), std::runtime_error);
        else
            EXPECT_EQ(processor.Execute(command), c.result);
        EXPECT_EQ(destroyed, 1) << "state " << c.endState << (c.throws ? ", throwing" : "");
    }
    ICommandProcessor processor;
    // The cast picks the overload taking a command; a bare nullptr would be ambiguous with the one
    // taking a name.
    EXPECT_FALSE(processor.Execute(static_cast<ACommand*>(nullptr)));
}

TEST(ICommandProcessor, KeepsNoHistoryAndFindsNothingByName) {
    ICommandProcessor processor;
    EXPECT_FALSE(processor.Execute("anything"));
    EXPECT_FALSE(processor.Execute(static_cast<const char*>(nullptr)));
    EXPECT_EQ(processor.LookupCommand("anything"), nullptr);
    EXPECT_EQ(processor.LookupCommandCreator("anything"), nullptr);
    EXPECT_FALSE(processor.Undo());
    EXPECT_FALSE(processor.Redo());
    EXPECT_FALSE(processor.CanUndo());
    EXPECT_FALSE(processor.BeginUberCommand("x"));
    EXPECT_FALSE(processor.EndUberCommand());
}

TEST(ICommandProcessor, RunsRegisteredCommandsAndCreators) {
    int destroyed = 0;
    // This command lives on the stack, so a processor that deleted it would corrupt the test. It
    // is declared before the processor and therefore outlives it.
    ScriptedCommand kept(destroyed, ACommand::kDone);
    struct Creator : ACommandCreator {
        explicit Creator(int& destroyed) : m_destroyed(destroyed) {}
        ACommand* CreateCommand(const char*) override {
            return new ScriptedCommand(m_destroyed, ACommand::kFailed);
        }
        int& m_destroyed;
    } creator(destroyed);
    ICommandProcessor processor;
    processor.RegisterCommand("Kept", &kept);
    processor.RegisterCommandCreator("Made", &creator);
    EXPECT_TRUE(processor.Execute("Kept"));
    EXPECT_EQ(destroyed, 0) << "a registered command belongs to whoever registered it";
    // An unknown name gives false too, so this result alone does not show that the creator ran;
    // the count of 1 below does.
    EXPECT_FALSE(processor.Execute("Made"));
    EXPECT_EQ(destroyed, 1) << "a command made for the run is destroyed after it";
}

TEST(ACommand, DisplayStringIsTheNameAndFinishingMarksItDone) {
    int destroyed = 0;
    ScriptedCommand command(destroyed, ACommand::kDone);
    QXString<char> text;
    // Even when the undo text is asked for, the plain name comes back.
    command.GetDisplayString(ACommand::kDisplayUndo, text);
    EXPECT_EQ(text, QXString<char>("Scripted"));
    // Execute is not called in this test, so the kDone read below does not come from the end state
    // handed to the constructor.
    EXPECT_TRUE(command.HasFinished());
    EXPECT_EQ(command.GetState(), ACommand::kDone);
    EXPECT_STREQ(ACommand::strNodeSeparators, ".\n\r;");
    EXPECT_STREQ(ACommand::strFnParameterChars, "() ,=\"");
}

TEST(ICommandSGRoutedRequest, SplitsAtTheFirstSeparator) {
    // The separator itself is dropped and later ones stay in the parameters: "a.b.c" splits into
    // "a" and "b.c". Without a separator the whole text is the command.
    const struct {
        const char* text;
        const char* command;
        const char* parameters;
    } cases[] = {
        {"Supervisor.RunFirstActivity()", "Supervisor", "RunFirstActivity()"},
        {"Sys;Pause", "Sys", "Pause"},
        {"a.b.c", "a", "b.c"},
        {"Line\nrest;more", "Line", "rest;more"},
        {"Cr\rx", "Cr", "x"},
        {"semi;dot.", "semi", "dot."},
        {"NoSeparator", "NoSeparator", ""},
        {".Leading", "", "Leading"},
        {"Trailing.", "Trailing", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        ICommandSGRoutedRequest request(c.text, nullptr);
        EXPECT_EQ(request.m_command, QXString<char>(c.command)) << c.text;
        EXPECT_EQ(request.m_parameters, QXString<char>(c.parameters)) << c.text;
        EXPECT_FALSE(request.m_handled);
        EXPECT_EQ(request.m_result, nullptr);
    }
    // A null text is accepted and leaves the command empty, as "" does.
    ICommandSGRoutedRequest none(nullptr, nullptr);
    EXPECT_TRUE(none.m_command.empty());
}

TEST(ICommandSGRoutedRequest, CommandNameFallsBackToTheSourceThenNoCmdName) {
    ISceneGNode ok("OK");
    EXPECT_EQ(ICommandSGRoutedRequest("Run.x", &ok).GetCommandName(), QXString<char>("Run"));
    EXPECT_EQ(ICommandSGRoutedRequest("", &ok).GetCommandName(), QXString<char>("OK"));
    // Having parameters is not enough: ".x" splits into an empty command and "x", so the source's
    // name is used.
    EXPECT_EQ(ICommandSGRoutedRequest(".x", &ok).GetCommandName(), QXString<char>("OK"));
    EXPECT_EQ(ICommandSGRoutedRequest("", nullptr).GetCommandName(), QXString<char>("NoCmdName"));
}

} // namespace routedcommandtest
