// TCursor and TSelection: positions in a text, as the text layout and the edit widgets exchange them. A
// cursor's first integer is the character index; a selection runs from its begin to its end index. The text
// layout adds its own fields when it comes.
#pragma once

#include <cstdint>

struct TCursor {
    int32_t m_index = 0;
};

class TSelection {
public:
    TSelection() = default;
    TSelection(int32_t begin, int32_t end) : m_begin(begin), m_end(end) {}
    // Set without further checks.
    void Begin(int32_t index) { m_begin = index; }
    void End(int32_t index) { m_end = index; }
    int32_t Begin() const { return m_begin; }
    int32_t End() const { return m_end; }
    bool operator==(const TSelection& o) const { return m_begin == o.m_begin && m_end == o.m_end; }

private:
    int32_t m_begin = 0;
    int32_t m_end = 0;
};
