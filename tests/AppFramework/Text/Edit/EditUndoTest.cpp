// Edit commands and the undo history: the command states and their messages, sequences as one step, the stack
// with capacities 0 and 3, the redo tail, clearing, and a failing undo or redo being tried again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AppFramework/Text/Edit/MleUndoHistory.h"
#include "Utils/Values/IException.h"

namespace editundotest {

// Records "x<name>", "u<name>", "r<name>" and "~<name>" in a shared log; each step reports `ok`.
struct Log {
    std::vector<std::string> calls;
    bool ok = true;
    std::string take() {
        std::string all;
        for (auto& c : calls)
            all += (all.empty() ? "" : " ") + c;
        calls.clear();
        return all;
    }
};

class FakeCommand : public MLECommand {
public:
    FakeCommand(Log& log, std::string name) : MLECommand(nullptr), m_log(log), m_name(std::move(name)) {}
    ~FakeCommand() override { m_log.calls.push_back("~" + m_name); }

protected:
    bool ExecuteImplementation() override { return step("x"); }
    bool UndoImplementation() override { return step("u"); }
    bool RedoImplementation() override { return step("r"); }

private:
    bool step(const char* what) {
        m_log.calls.push_back(what + m_name);
        return m_log.ok;
    }
    Log& m_log;
    std::string m_name;
};

class EditUndo : public ::testing::Test {
protected:
    std::unique_ptr<MLECommand> cmd(const std::string& name) { return std::make_unique<FakeCommand>(log, name); }
    void execute(std::initializer_list<const char*> names) {
        for (const char* n : names)
            ASSERT_TRUE(history.ExecuteCommand(cmd(n)));
    }
    Log log;
    MleUndoHistory history{nullptr};
};

TEST_F(EditUndo, CommandStatesAndOutOfOrderCalls) {
    Log l;
    struct Case {
        std::function<void(FakeCommand&)> before;
        std::function<void(FakeCommand&)> call;
        const char* message;
    };
    auto none = [](FakeCommand&) {};
    auto exec = [](FakeCommand& c) { c.Execute(); };
    auto execUndo = [](FakeCommand& c) {
        c.Execute();
        c.Undo();
    };
    const Case cases[] = {
        {exec, [](FakeCommand& c) { c.Execute(); }, "MLECommand::Execute() called twice. Invalid state."},
        {none, [](FakeCommand& c) { c.Undo(); },
         "MLECommand::Undo() called before calling MLECommand::Execute(). Invalid state."},
        {execUndo, [](FakeCommand& c) { c.Undo(); },
         "MLECommand::Undo() called twice without intervening call to MLECommand::Redo(). Invalid state."},
        {none, [](FakeCommand& c) { c.Redo(); },
         "MLECommand::Redo() called before calling MLECommand::Execute(). Invalid state."},
        {exec, [](FakeCommand& c) { c.Redo(); },
         "MLECommand::Redo() called without calling MLECommand::Undo(). Invalid state."},
    };
    for (const Case& k : cases) {
        FakeCommand c(l, "c");
        k.before(c);
        try {
            k.call(c);
            ADD_FAILURE() << "no throw for " << k.message;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kGeneral);
            EXPECT_EQ(std::string(e.message().c_str()), k.message);
        }
    }

    // A failing implementation leaves the state as it was.
    FakeCommand c(l, "c");
    l.ok = false;
    EXPECT_FALSE(c.Execute());
    EXPECT_EQ(c.state(), MLECommand::kCreated);
    l.ok = true;
    EXPECT_TRUE(c.Execute());
    l.ok = false;
    EXPECT_FALSE(c.Undo());
    EXPECT_EQ(c.state(), MLECommand::kExecuted);
    l.ok = true;
    EXPECT_TRUE(c.Undo());
    EXPECT_EQ(c.state(), MLECommand::kUndone);
    EXPECT_TRUE(c.Redo());
    EXPECT_EQ(c.state(), MLECommand::kExecuted);
}

TEST_F(EditUndo, SequenceRunsEveryCommandAndOwnsThem) {
    {
        MLECommandSequence seq(nullptr);
        EXPECT_TRUE(seq.Execute()); // empty
        for (const char* n : {"a", "b", "c"}) {
            auto c = cmd(n);
            c->Execute();
            seq.append(std::move(c));
        }
        log.take();
        log.ok = false; // every command still runs
        EXPECT_FALSE(seq.Undo());
        EXPECT_EQ(log.take(), "uc ub ua");
        EXPECT_EQ(seq.state(), MLECommand::kExecuted);
    }
    EXPECT_EQ(log.take(), "~a ~b ~c");
}

TEST_F(EditUndo, CapacityZeroKeepsNothing) {
    execute({"a"});
    EXPECT_EQ(log.take(), "xa ~a");
    history.Undo();
    history.Redo();
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(history.stack().size(), 0u);

    // A failed execution is not kept; a null command is refused.
    log.ok = false;
    EXPECT_FALSE(history.ExecuteCommand(cmd("b")));
    EXPECT_EQ(log.take(), "xb ~b");
    EXPECT_FALSE(history.ExecuteCommand(nullptr));

    // A negative capacity is undo off, as 0 is.
    log.ok = true;
    history.SetMaxUndoLevels(-4);
    EXPECT_EQ(history.GetMaxUndoLevels(), 0);
    execute({"c"});
    EXPECT_EQ(log.take(), "xc ~c");
}

TEST_F(EditUndo, FullStackDropsOldestAndUndoStopsAtTheStart) {
    history.SetMaxUndoLevels(3);
    execute({"1", "2", "3", "4", "5"});
    EXPECT_EQ(log.take(), "x1 x2 x3 x4 ~1 x5 ~2");
    EXPECT_EQ(history.stack().index(), 2);
    for (int i = 0; i < 4; ++i)
        history.Undo();
    EXPECT_EQ(log.take(), "u5 u4 u3");
    EXPECT_EQ(history.stack().index(), -1);
    history.Redo();
    EXPECT_EQ(log.take(), "r3");
    EXPECT_EQ(history.stack().index(), 0);
}

TEST_F(EditUndo, PushCutsTheRedoTail) {
    history.SetMaxUndoLevels(3);
    execute({"1", "2", "3"});
    history.Undo();
    history.Undo();
    log.take();
    execute({"4"});
    EXPECT_EQ(log.take(), "x4 ~3 ~2");
    ASSERT_EQ(history.stack().size(), 2u);
    EXPECT_EQ(history.stack().index(), 1);
    history.Redo();
    EXPECT_EQ(log.take(), "");

    // Undo then redo comes back to the same command and index.
    history.Undo();
    history.Redo();
    EXPECT_EQ(log.take(), "u4 r4");
    EXPECT_EQ(history.stack().index(), 1);
}

TEST_F(EditUndo, SequencesAreOneStep) {
    history.SetMaxUndoLevels(5);
    EXPECT_TRUE(history.StartUndoSequence());
    execute({"a", "b"});
    history.StopUndoSequence();
    EXPECT_EQ(history.stack().size(), 1u);
    log.take();
    history.Undo();
    EXPECT_EQ(log.take(), "ub ua");
    history.Redo();
    EXPECT_EQ(log.take(), "ra rb");

    // An empty sequence pushes nothing.
    history.StartUndoSequence();
    history.StopUndoSequence();
    EXPECT_EQ(history.stack().size(), 1u);

    // Starting a second sequence closes the first as one step; the new one stays open.
    history.StartUndoSequence();
    execute({"c"});
    history.StartUndoSequence();
    EXPECT_EQ(history.stack().size(), 2u);
    ASSERT_NE(history.openSequence(), nullptr);

    // Undo with a sequence open pushes it first, then undoes it.
    execute({"d", "e"});
    log.take();
    history.Undo();
    EXPECT_EQ(log.take(), "ue ud");
    EXPECT_EQ(history.openSequence(), nullptr);
    EXPECT_EQ(history.stack().size(), 3u);
    EXPECT_EQ(history.stack().index(), 1);

    // Redo leaves an open sequence open.
    history.StartUndoSequence();
    history.Redo();
    EXPECT_EQ(log.take(), "rd re");
    EXPECT_NE(history.openSequence(), nullptr);
}

TEST_F(EditUndo, ClearThenPushAndDestruction) {
    history.SetMaxUndoLevels(3);
    execute({"1", "2", "3"});
    log.take();
    history.ClearUndoStack();
    EXPECT_EQ(log.take(), "~3 ~2 ~1");
    EXPECT_EQ(history.GetMaxUndoLevels(), 3);
    execute({"4"});
    EXPECT_EQ(history.stack().size(), 1u);
    EXPECT_EQ(history.stack().index(), 0);

    // Setting the capacity clears the stack.
    history.SetMaxUndoLevels(2);
    EXPECT_EQ(history.stack().size(), 0u);
    EXPECT_EQ(history.stack().index(), -1);

    // The open sequence goes first, then the stack's commands.
    log.take();
    {
        MleUndoHistory h(nullptr);
        h.SetMaxUndoLevels(2);
        h.ExecuteCommand(cmd("s"));
        h.StartUndoSequence();
        h.ExecuteCommand(cmd("q"));
    }
    EXPECT_EQ(log.take(), "xs xq ~q ~s");
}

// A failed undo or redo leaves the stack where it was, so the next call tries the same command again (counting
// it done would make the next redo throw on a command that was never undone).
TEST_F(EditUndo, FailedUndoOrRedoIsTriedAgain) {
    history.SetMaxUndoLevels(3);
    execute({"1", "2"});
    log.take();
    log.ok = false;
    history.Undo();
    EXPECT_EQ(history.stack().index(), 1);
    log.ok = true;
    history.Undo();
    EXPECT_EQ(log.take(), "u2 u2");
    EXPECT_EQ(history.stack().index(), 0);

    log.ok = false;
    history.Redo();
    EXPECT_EQ(history.stack().index(), 0);
    log.ok = true;
    EXPECT_NO_THROW(history.Redo());
    EXPECT_EQ(log.take(), "r2 r2");
    EXPECT_EQ(history.stack().index(), 1);
}

} // namespace editundotest
