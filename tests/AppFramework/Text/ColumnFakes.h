// Column test helpers: a column built row by row (each row one run, optionally ending its paragraph), and the
// texts of a column's rows.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppFramework/Text/TCol.h"

namespace columnfakes {

// One row per entry: its text and whether its run carries the hard-return flag.
inline std::unique_ptr<TCol> colOf(const std::vector<std::pair<const wchar_t*, bool>>& rows) {
    auto col = std::make_unique<TCol>();
    for (const auto& [text, hardReturn] : rows) {
        TRow* row = col->CreateNewRow();
        row->Append(QXString<wchar_t>(text));
        row->GetLastRun()->SetHardReturn(hardReturn);
        col->AppendRow(row);
    }
    return col;
}

inline std::wstring textOf(TBase& element) {
    QXString<wchar_t> text;
    element.GetText(text);
    return std::wstring(text);
}

inline std::vector<std::wstring> rowTexts(const TCol& col) {
    std::vector<std::wstring> out;
    for (TRow* row : col.Rows())
        out.push_back(textOf(*row));
    return out;
}

} // namespace columnfakes
