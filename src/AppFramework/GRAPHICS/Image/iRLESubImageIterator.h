// iRLESubImageIterator: reads kPixRLE8 rows cut to the columns of a source rectangle. A row is consumed in
// three parts (the left margin, the visible columns, the right margin); the packet a part's edge cuts is
// kept pending (a run's value and what is left of it, or literals still to come), so the next part resumes
// inside it. Reads are checked against the data end and writes never pass the columns asked for.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tRect.h"

class iRLESubImageIterator {
public:
    struct iRLEBookMark {
        const uint8_t* cursor = nullptr;
    };

    iRLESubImageIterator(const uint8_t* start, uint32_t size, int rowWidth, const tRect<int>& source);

    void GetBookMark(iRLEBookMark& mark) const noexcept { mark.cursor = m_cursor; }
    void SetBookMark(const iRLEBookMark& mark) noexcept;
    void ResetToTop() noexcept { m_cursor = m_start; }
    // Passes the columns left of the rectangle, writes `count` columns, passes the rest of the row.
    bool UnPackRow(uint8_t* dst, int count, bool fill);
    // Consumes `n` columns of the current row, writing them when `dst` is given.
    void processCols(int n, uint8_t* dst, bool fill);
    // Walks whole rows from the cursor; the rows passed.
    int SkipRows(int count);

    int GetColumn() const noexcept { return m_column; }
    int GetState() const noexcept { return m_state; }
    int GetPending() const noexcept { return m_pending; }
    const uint8_t* GetCursor() const noexcept { return m_cursor; }

private:
    enum : int { kAtPacket = 0, kInRun = 1, kInLiterals = 2 };
    void takeLiterals(int k, uint8_t* dst, int& out);

    const uint8_t* m_start;
    const uint8_t* m_end;
    const uint8_t* m_cursor;
    int m_rowWidth;
    tRect<int> m_source;
    int m_state = kAtPacket;
    int m_pending = 0;
    uint8_t m_pendingValue = 0;
    int m_column = 0;
};
