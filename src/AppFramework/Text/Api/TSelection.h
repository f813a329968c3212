// TCursor and TSelection: the position and range values of rich text. A cursor is a point whose first
// coordinate is a character position and whose second is a row number; a selection is a begin and an end
// position that its own operations never reorder (the begin may lie after the end). Whoever owns the text
// clamps them.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tPoint.h"

class TCursor : public tPoint<int> {
public:
    TCursor() = default;
    TCursor(int position, int row) : tPoint<int>(position, row) {}
    TCursor(const TCursor&) = default;
    TCursor& operator=(const TCursor&) = default;
    virtual ~TCursor() = default;

    // The character position (first coordinate).
    int32_t Index() const noexcept { return x; }
    void Index(int32_t index) noexcept { x = index; }

    // The row decides first, then the position.
    bool operator<(const TCursor& o) const noexcept { return y < o.y || (y == o.y && x < o.x); }
};

class TSelection {
public:
    TSelection() = default;
    TSelection(int32_t begin, int32_t end) : m_begin(begin), m_end(end) {}
    // The positions of the two cursors; their rows are ignored.
    TSelection(const TCursor& begin, const TCursor& end) : m_begin(begin.x), m_end(end.x) {}
    TSelection(const TSelection&) = default;
    TSelection& operator=(const TSelection&) = default;
    virtual ~TSelection() = default;

    int32_t Begin() const noexcept { return m_begin; }
    int32_t End() const noexcept { return m_end; }
    // Store the position and return it.
    int32_t Begin(int32_t begin) noexcept { return m_begin = begin; }
    int32_t End(int32_t end) noexcept { return m_end = end; }
    // Adds `delta` to the greater end (the end when both are equal) and returns that end's new value.
    int32_t IncHigh(int32_t delta) noexcept;
    // Whether `other` reaches into this range or covers it: its lower or upper end lies strictly inside, or
    // it spans this range whole. Not symmetric; ranges that only touch do not intersect.
    bool Intersect(const TSelection& other) const noexcept;

    bool operator==(const TSelection& o) const noexcept { return m_begin == o.m_begin && m_end == o.m_end; }

private:
    int32_t m_begin = 0;
    int32_t m_end = 0;
};

// The notifications the single-line and multi-line edits send through their own senders: Enter in a
// single-line edit, Tab in either, and a typed or pasted character refused at the maximum size.
namespace EditNotifications {
extern const char* const kSLEditKeyEnter; // "SLEditKeyEnter"
extern const char* const kSLEditKeyTab;   // "SLEditKeyTab"
extern const char* const kSLEditMaxSize;  // "SLEditMaxSize"
} // namespace EditNotifications
