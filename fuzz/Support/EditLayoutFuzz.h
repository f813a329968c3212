// A multi-line edit laid out until its layout settles, for the targets that write an edit and compare a
// record read back from it.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

#include "AppFramework/Text/Edit/UIMultiLineEdit.h"

namespace editfuzz {

// The rows as laid out: each row's font and size and its runs' texts and paragraph ends.
inline std::wstring rowsOf(UIMultiLineEdit& edit) {
    std::wstring rows;
    for (TRow* row : edit.content().activeColumn().Rows()) {
        const IFontDesc& font = row->GetFontDesc();
        rows.append(font.m_faceName.begin(), font.m_faceName.end());
        rows += L' ' + std::to_wstring(font.m_pointSize);
        for (TRun* run : row->Runs()) {
            QXString<wchar_t> text;
            run->GetText(text);
            rows += L'[';
            rows += text;
            rows += run->GetHardReturn() ? L"]/" : L"]";
        }
        rows += L'\n';
    }
    return rows;
}

// Lays the edit out again until a layout changes nothing. One layout ends where a row's change has gone on
// into the rows after it, so a freshly read record may take several; a layout that never settles is a fault.
inline void settle(UIMultiLineEdit& edit) {
    std::wstring before = rowsOf(edit);
    const unsigned passes = 2 * edit.content().activeColumn().GetRowCount() + 8;
    for (unsigned pass = 0; pass < passes; ++pass) {
        edit.content().markDirty();
        edit.content().updateIfDirty();
        std::wstring after = rowsOf(edit);
        if (after == before)
            return;
        before = std::move(after);
    }
    std::abort();
}

} // namespace editfuzz
