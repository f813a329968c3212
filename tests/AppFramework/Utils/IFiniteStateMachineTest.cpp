#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Utils/IFiniteStateMachine.h"
#include "Utils/Values/IException.h"

namespace ifinitestatemachinetest {


// Handlers that count their own deletions, to check ownership.
struct CountingHandler : IStateTableHandler {
    CountingHandler(int32_t target, int* deletions) : IStateTableHandler(target), deletions(deletions) {}
    ~CountingHandler() override { ++*deletions; }
    int* deletions;
};

// An event carrying extra data, as widget behaviours pass them.
struct TestEvent : IFSM_Event {
    explicit TestEvent(int32_t action) : IFSM_Event(action) {}
    std::vector<int32_t> seenStates;
};

bool recordAndAdvance(IFSM_Event* e) {
    auto* te = static_cast<TestEvent*>(e);
    te->seenStates.push_back(e->state);
    e->machine->SetState(e->state + 1);
    return true;
}

bool refuse(IFSM_Event*) {
    return false;
}

// A 3-state x 4-action machine: action 0 advances through a callback, action 1 jumps to state 2, action 2
// refuses in state 0, action 3 is never handled.
struct Fsm : ::testing::Test {
    Fsm() : table(new IStateTable(3, 4)) {
        for (int s = 0; s < 3; ++s) {
            table->SetStateActionHandler(s, 0, new IStateTableHandler(&recordAndAdvance));
            table->SetStateActionHandler(s, 1, new IStateTableHandler(int32_t(2)));
        }
        table->SetStateActionHandler(0, 2, new IStateTableHandler(&refuse));
    }
    CountedPointer<IStateTable> table;
};

TEST_F(Fsm, DispatchesByStateAndAction) {
    IFiniteStateMachine m(table, 0);
    TestEvent advance(0);
    EXPECT_TRUE(m.HandleAction(&advance));
    EXPECT_TRUE(m.HandleAction(&advance));
    EXPECT_EQ(m.GetState(), 2);
    EXPECT_EQ(advance.seenStates, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(advance.machine, &m);
    EXPECT_EQ(advance.state, 1);

    // The callback asks for state 3, which the table does not have: ignored.
    EXPECT_TRUE(m.HandleAction(&advance));
    EXPECT_EQ(m.GetState(), 2);

    m.SetState(0);
    IFSM_Event refused(2);
    EXPECT_FALSE(m.HandleAction(&refused));
    EXPECT_EQ(m.GetState(), 0);

    IFSM_Event jump(1);
    EXPECT_TRUE(m.HandleAction(&jump));
    EXPECT_EQ(m.GetState(), 2);
}

TEST_F(Fsm, EmptyAndOutsideCellsAreNotHandled) {
    IFiniteStateMachine m(table, 1);
    for (int32_t action : {3, 2, 4, -1, 1000}) {
        IFSM_Event e(action);
        EXPECT_FALSE(m.HandleAction(&e)) << action;
        EXPECT_EQ(m.GetState(), 1);
    }
    EXPECT_FALSE(m.HandleAction(nullptr));

    // The starting state is not checked; dispatching from a state outside the table finds nothing.
    IFiniteStateMachine outside(table, 7);
    IFSM_Event e(0);
    EXPECT_FALSE(outside.HandleAction(&e));
    EXPECT_EQ(outside.GetState(), 7);
}

TEST_F(Fsm, SetStateAcceptsOnlyTableStates) {
    IFiniteStateMachine m(table, 1);
    for (int32_t s : {-1, 3, 100})
        m.SetState(s);
    EXPECT_EQ(m.GetState(), 1);
    m.SetState(2);
    EXPECT_EQ(m.GetState(), 2);
    m.SetState(0);
    EXPECT_EQ(m.GetState(), 0);
}

TEST_F(Fsm, TargetOutsideTableChangesNothingButIsHandled) {
    table->SetStateActionHandler(0, 3, new IStateTableHandler(int32_t(3)));
    table->SetStateActionHandler(1, 3, new IStateTableHandler(int32_t(-1)));
    for (int32_t start : {0, 1}) {
        IFiniteStateMachine m(table, start);
        IFSM_Event e(3);
        EXPECT_TRUE(m.HandleAction(&e));
        EXPECT_EQ(m.GetState(), start);
    }
}

TEST_F(Fsm, ClonesShareTableAndState) {
    EXPECT_EQ(table->refCount(), 1);
    auto m = std::make_unique<IFiniteStateMachine>(table, 1);
    EXPECT_EQ(table->refCount(), 2);
    std::unique_ptr<IFiniteStateMachine> c(m->Clone());
    EXPECT_EQ(table->refCount(), 3);
    EXPECT_EQ(c->GetState(), 1);
    EXPECT_EQ(c->GetStateTable().get(), table.get());

    // A handler installed later is seen by both; their states stay separate.
    table->SetStateActionHandler(1, 3, new IStateTableHandler(int32_t(0)));
    IFSM_Event e(3);
    EXPECT_TRUE(c->HandleAction(&e));
    EXPECT_EQ(c->GetState(), 0);
    EXPECT_EQ(m->GetState(), 1);
    EXPECT_TRUE(m->HandleAction(&e));
    EXPECT_EQ(m->GetState(), 0);

    m.reset();
    c.reset();
    EXPECT_EQ(table->refCount(), 1);
}

// The table outlives its creator's handle for as long as a machine holds it.
TEST(IFiniteStateMachine, MachineKeepsTableAlive) {
    int deletions = 0;
    auto* raw = new IStateTable(1, 1);
    raw->SetStateActionHandler(0, 0, new CountingHandler(0, &deletions));
    auto m = std::make_unique<IFiniteStateMachine>(CountedPointer<IStateTable>(raw), 0);
    EXPECT_EQ(raw->refCount(), 1);
    IFSM_Event e(0);
    EXPECT_TRUE(m->HandleAction(&e));
    EXPECT_EQ(deletions, 0);
    m.reset();
    EXPECT_EQ(deletions, 1);
}

TEST(IStateTable, HandlerOwnership) {
    int deletions = 0;
    {
        CountedPointer<IStateTable> t(new IStateTable(2, 2));
        auto* first = new CountingHandler(0, &deletions);
        t->SetStateActionHandler(0, 0, first);
        t->SetStateActionHandler(0, 0, first); // the same object again: kept, not deleted
        EXPECT_EQ(deletions, 0);
        t->SetStateActionHandler(0, 0, new CountingHandler(1, &deletions));
        EXPECT_EQ(deletions, 1);
        t->SetStateActionHandler(0, 0, nullptr); // emptying a cell deletes its handler
        EXPECT_EQ(deletions, 2);
        EXPECT_EQ(t->GetStateActionHandler(0, 0), nullptr);

        // One handler in two cells: replaced in one, it lives on in the other; the table deletes it once.
        auto* shared = new CountingHandler(1, &deletions);
        t->SetStateActionHandler(1, 0, shared);
        t->SetStateActionHandler(1, 1, shared);
        t->SetStateActionHandler(1, 0, new CountingHandler(0, &deletions));
        EXPECT_EQ(deletions, 2);
        EXPECT_EQ(t->GetStateActionHandler(1, 1), shared);
        t->SetStateActionHandler(0, 1, new CountingHandler(0, &deletions));
    }
    // Left at destruction: the replacement in (1,0), the shared one, the one in (0,1).
    EXPECT_EQ(deletions, 5);
}

TEST(IStateTable, CellsOutsideTheTable) {
    int deletions = 0;
    CountedPointer<IStateTable> t(new IStateTable(2, 3));
    for (auto [s, a] : {std::pair{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
        try {
            t->SetStateActionHandler(s, a, new CountingHandler(0, &deletions));
            ADD_FAILURE() << "no exception for " << s << "," << a;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kOutOfRange);
        }
        EXPECT_EQ(t->GetStateActionHandler(s, a), nullptr);
    }
    // Ownership passed to the table, so a refused handler is deleted, not leaked.
    EXPECT_EQ(deletions, 4);
    EXPECT_THROW(IStateTable(-1, 2), IException);
}

TEST(IStateTableHandler, CloneCopiesTargetAndCallback) {
    IStateTableHandler byCallback(&refuse);
    std::unique_ptr<IStateTableHandler> c(byCallback.Clone());
    EXPECT_EQ(c->GetCallback(), &refuse);
    EXPECT_EQ(c->GetTargetState(), -1);

    IStateTableHandler byTarget(int32_t(4));
    std::unique_ptr<IStateTableHandler> t(byTarget.Clone());
    EXPECT_EQ(t->GetCallback(), nullptr);
    EXPECT_EQ(t->GetTargetState(), 4);

    // Called directly, without a machine, a target handler changes nothing and reports handled.
    IFSM_Event e(0);
    EXPECT_TRUE(t->OnHandle(&e));
    EXPECT_TRUE(t->OnHandle(nullptr));
}


} // namespace ifinitestatemachinetest
