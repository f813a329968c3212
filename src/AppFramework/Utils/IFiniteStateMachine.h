// Table-driven finite state machines: a grid of handlers indexed by state and action (IStateTable), shared
// by the machines (IFiniteStateMachine) that dispatch events (IFSM_Event) through it.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Values/SmartBody.h"

class IFiniteStateMachine;

// The argument of every dispatch. Callers set the action (the table column) and may derive from this to
// carry more data; the machine fills in its current state and itself.
struct IFSM_Event {
    int32_t state = 0;
    int32_t action = 0;
    IFiniteStateMachine* machine = nullptr;

    IFSM_Event() = default;
    explicit IFSM_Event(int32_t act) : action(act) {}
};

// One cell's handler: either calls a function, or moves the machine to a fixed target state.
class IStateTableHandler {
public:
    using Callback = bool (*)(IFSM_Event*);

    // A handler that calls `callback` (target state -1).
    explicit IStateTableHandler(Callback callback) : m_callback(callback) {}
    // A handler that moves the machine to `targetState`.
    explicit IStateTableHandler(int32_t targetState) : m_targetState(targetState) {}
    virtual ~IStateTableHandler() = default;

    // A new handler with the same target state and callback.
    virtual IStateTableHandler* Clone() const;
    // With a callback: its result for the event. Without: sets the event's machine to the target state when
    // that is a state of the machine's table, and returns true either way.
    virtual bool OnHandle(IFSM_Event* event);

    int32_t GetTargetState() const noexcept { return m_targetState; }
    Callback GetCallback() const noexcept { return m_callback; }

protected:
    int32_t m_targetState = -1;
    Callback m_callback = nullptr;
};

// A states x actions grid of handlers, owned by the table and shared through CountedPointer<IStateTable>
// (count 1 after construction).
class IStateTable : public CountedBody {
public:
    // Sizes must not be negative (IException::kInvalidArgument).
    IStateTable(int32_t states, int32_t actions);
    ~IStateTable() override;

    // Stores `handler` (the table takes ownership; null empties the cell) and deletes the handler it
    // replaces unless another cell still holds that same object. A cell outside the table deletes `handler`
    // (unless a cell holds it) and throws IException::kOutOfRange.
    void SetStateActionHandler(int32_t state, int32_t action, IStateTableHandler* handler);

    // The cell's handler, still owned by the table; null for an empty cell or one outside the table.
    IStateTableHandler* GetStateActionHandler(int32_t state, int32_t action) const noexcept;

    int32_t GetNumStates() const noexcept { return m_states; }
    int32_t GetNumActions() const noexcept { return m_actions; }

private:
    bool holds(const IStateTableHandler* handler) const noexcept;

    // Cell (state, action) lives at state * actions + action.
    std::vector<IStateTableHandler*> m_cells;
    int32_t m_states;
    int32_t m_actions;
};

// A current state over a shared table.
class IFiniteStateMachine {
public:
    // Shares `table` (its count grows by one) and starts in `state`, which is not checked.
    IFiniteStateMachine(const CountedPointer<IStateTable>& table, int32_t state)
        : m_table(table), m_state(state) {}

    // Changes the state only to one of the table's states (0 .. states - 1); other values are ignored.
    void SetState(int32_t state) noexcept;
    int32_t GetState() const noexcept { return m_state; }
    const CountedPointer<IStateTable>& GetStateTable() const noexcept { return m_table; }

    // Fills the event's state and machine and runs the handler of the cell (current state, event's
    // action); false when that cell is empty or outside the table, or the event is null.
    bool HandleAction(IFSM_Event* event);

    // A new machine (owned by the caller) sharing the table, in the same state.
    IFiniteStateMachine* Clone() const;

private:
    CountedPointer<IStateTable> m_table;
    int32_t m_state;
};
