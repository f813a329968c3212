// TSelection and TCursor: the selection and cursor values of rich text. A selection is a pair of character
// indices (begin, end) that its setters store without checks; whoever owns the text clamps them. A cursor is
// a text position whose first member is the character index.
#pragma once

#include <cstdint>

class TSelection {
public:
    TSelection() = default;
    TSelection(int32_t begin, int32_t end) : m_begin(begin), m_end(end) {}

    int32_t Begin() const noexcept { return m_begin; }
    int32_t End() const noexcept { return m_end; }
    void Begin(int32_t begin) noexcept { m_begin = begin; }
    void End(int32_t end) noexcept { m_end = end; }
    bool operator==(const TSelection& o) const noexcept { return m_begin == o.m_begin && m_end == o.m_end; }

private:
    int32_t m_begin = 0;
    int32_t m_end = 0;
};

class TCursor {
public:
    TCursor() = default;
    explicit TCursor(int32_t index) : m_index(index) {}

    int32_t Index() const noexcept { return m_index; }
    void Index(int32_t index) noexcept { m_index = index; }

private:
    int32_t m_index = 0;
};

// The notifications the single-line and multi-line edits send through their own senders: Enter in a
// single-line edit, Tab in either, and a typed or pasted character refused at the maximum size.
namespace EditNotifications {
extern const char* const kSLEditKeyEnter; // "SLEditKeyEnter"
extern const char* const kSLEditKeyTab;   // "SLEditKeyTab"
extern const char* const kSLEditMaxSize;  // "SLEditMaxSize"
} // namespace EditNotifications
