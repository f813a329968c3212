/*
 * Dispatches events through a grid of handlers: a machine looks up the cell for its current state
 * and the event's action, and the handler found there either calls back or moves the machine
 * through SetState. Machines share the table, while the table alone owns its handlers, and one
 * handler may sit in several cells. Deleting a handler therefore depends on whether another cell
 * still holds the same pointer.
 */
#include "AppFramework/Utils/IFiniteStateMachine.h"

#include <algorithm>

#include "Utils/Values/IException.h"
#include "Utils/Text/StringStream.h"

IStateTableHandler* IStateTableHandler::Clone() const {
    return new IStateTableHandler(*this);
}

bool IStateTableHandler::OnHandle(IFSM_Event* event) {
    if (m_callback)
        return m_callback(event);
    IFiniteStateMachine* machine = event ? event->machine : nullptr;
    // A target outside the table, such as the default -1, leaves the state as it is, yet the event
    // still counts as handled.
    if (machine && machine->GetStateTable() && m_targetState >= 0 &&
        m_targetState < machine->GetStateTable()->GetNumStates())
        machine->SetState(m_targetState);
    return true;
}

IStateTable::IStateTable(int32_t states, int32_t actions) : m_states(states), m_actions(actions) {
    if (states < 0 || actions < 0) {
        StringStream ss;
        ss << "IStateTable: negative size " << states << " x " << actions;
        throw IException(IException::kInvalidArgument, ss.str());
    }
    m_cells.assign(static_cast<size_t>(states) * static_cast<size_t>(actions), nullptr);
}

IStateTable::~IStateTable() {
    // A handler placed in several cells is deleted once.
    std::sort(m_cells.begin(), m_cells.end());
    auto last = std::unique(m_cells.begin(), m_cells.end());
    for (auto it = m_cells.begin(); it != last; ++it)
        delete *it;
}

void IStateTable::SetStateActionHandler(int32_t state, int32_t action, IStateTableHandler* handler) {
    if (state < 0 || action < 0 || state >= m_states || action >= m_actions) {
        if (!holds(handler))
            delete handler;
        StringStream ss;
        ss << "IStateTable::SetStateActionHandler: cell " << state << ", " << action << " outside the "
           << m_states << " x " << m_actions << " table";
        throw IException(IException::kOutOfRange, ss.str());
    }
    // Cells are stored state by state: with 3 actions, state 2 and action 1 give index 7.
    IStateTableHandler*& cell = m_cells[static_cast<size_t>(state) * m_actions + action];
    IStateTableHandler* old = cell;
    // The cell is overwritten before the search, so holds(old) can find the old handler only in
    // other cells.
    cell = handler;
    if (old && old != handler && !holds(old))
        delete old;
}

bool IStateTable::holds(const IStateTableHandler* handler) const noexcept {
    return std::find(m_cells.begin(), m_cells.end(), handler) != m_cells.end();
}

IStateTableHandler* IStateTable::GetStateActionHandler(int32_t state, int32_t action) const noexcept {
    if (state < 0 || action < 0 || state >= m_states || action >= m_actions)
        return nullptr;
    return m_cells[static_cast<size_t>(state) * m_actions + action];
}

void IFiniteStateMachine::SetState(int32_t state) noexcept {
    if (m_table && state >= 0 && state < m_table->GetNumStates())
        m_state = state;
}

bool IFiniteStateMachine::HandleAction(IFSM_Event* event) {
    if (!event || !m_table)
        return false;
    // Filled in before the handler runs, so event->state keeps the state being left even after the
    // handler calls SetState.
    event->state = m_state;
    event->machine = this;
    IStateTableHandler* handler = m_table->GetStateActionHandler(m_state, event->action);
    return handler ? handler->OnHandle(event) : false;
}

IFiniteStateMachine* IFiniteStateMachine::Clone() const {
    return new IFiniteStateMachine(*this);
}
