// UndoRedoStack: the executed commands of an edit, oldest first, up to a capacity (0: undo is off). `index`
// is the command the next undo takes; the commands after it are the redo tail, which a new push cuts off.
// A failed undo or redo leaves the index where it was, so the next call tries the same command again.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

template <class Command>
class UndoRedoStack {
public:
    using Owned = std::unique_ptr<Command>;

    // Keeps `command` and gives back the command that the stack no longer keeps (the command itself when undo
    // is off, the oldest one when the stack was full), or null.
    Owned Push(Owned command) {
        if (m_capacity <= 0)
            return command;
        Owned handedBack;
        if (m_index + 1 < m_capacity) {
            ++m_index;
        } else {
            handedBack = std::move(m_commands.front());
            m_commands.pop_front();
        }
        // The redo tail: commands undone since they were pushed, which can no longer be redone.
        while (static_cast<int32_t>(m_commands.size()) > m_index)
            m_commands.pop_back();
        m_commands.push_back(std::move(command));
        m_index = static_cast<int32_t>(m_commands.size()) - 1;
        return handedBack;
    }

    // The command that the next undo takes, or null when none is left to undo.
    Command* currentForUndo() const { return m_index >= 0 ? m_commands[size_t(m_index)].get() : nullptr; }
    // The command that the next redo takes, or null when none is left to redo.
    Command* currentForRedo() const {
        return m_index + 1 < static_cast<int32_t>(m_commands.size()) ? m_commands[size_t(m_index + 1)].get()
                                                                      : nullptr;
    }
    void undone() { --m_index; }
    void redone() { ++m_index; }

    // Gives up the newest command when it is the one the next undo takes (no redo tail), else null.
    Owned PopNewest() {
        if (m_index < 0 || m_index + 1 != static_cast<int32_t>(m_commands.size()))
            return nullptr;
        Owned command = std::move(m_commands.back());
        m_commands.pop_back();
        --m_index;
        return command;
    }

    // Destroys every command, newest first; the capacity stays.
    void Clear() {
        while (!m_commands.empty())
            m_commands.pop_back();
        m_index = -1;
    }
    // Clears the stack and sets the capacity; a negative capacity turns undo off as 0 does.
    void SetCapacity(int32_t capacity) {
        Clear();
        m_capacity = capacity < 0 ? 0 : capacity;
    }

    int32_t capacity() const { return m_capacity; }
    int32_t index() const { return m_index; }
    size_t size() const { return m_commands.size(); }
    Command* at(size_t i) const { return m_commands[i].get(); }

private:
    std::deque<Owned> m_commands;
    int32_t m_index = -1;
    int32_t m_capacity = 0;
};
