// TCol's text forms: plain text, formatted text (paragraph ends as line ends) and the scene-file record.
#include <algorithm>
#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TCol.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Values/IException.h"

namespace {

QXString<wchar_t> textOfRow(TRow& row) {
    QXString<wchar_t> text;
    row.GetText(text);
    return text;
}

// The row's characters from max(range begin - span begin, 0) to min(range end - span begin, n).
QXString<wchar_t> partOfRow(TRow& row, const TSelection& span, const TSelection& range) {
    const QXString<wchar_t> text = textOfRow(row);
    const int n = span.End() - span.Begin();
    // Example: span 10 to 18 and range 12 to 15 give from = 2 and to = 5, so three characters are
    // taken. The checks below turn a start past the text into an empty answer.
    const size_t from = size_t(std::max(range.Begin() - span.Begin(), 0));
    const size_t to = size_t(std::max(0, std::min(range.End() - span.Begin(), n)));
    if (from >= text.size() || to <= from)
        return QXString<wchar_t>();
    return text.substr(from, std::min(to, text.size()) - from);
}

// The head of the row's text up to `count` characters.
QXString<wchar_t> headOfRow(TRow& row, int count) {
    const QXString<wchar_t> text = textOfRow(row);
    return text.substr(0, size_t(std::clamp(count, 0, int(text.size()))));
}

void appendLineEnd(QXString<wchar_t>& text, bool both) {
    if (both)
        text += L'\r';
    text += L'\n';
}

} // namespace

// Appends without clearing, and puts nothing between rows; the overload with a range clears the
// text first.
void TCol::GetText(QXString<wchar_t>& text) {
    for (TRow* row : m_rows)
        text += textOfRow(*row);
}

void TCol::GetText(QXString<wchar_t>& text, const TSelection& range) {
    text.clear();
    if (range.Begin() == 0 && range.End() == GetRange()) {
        GetText(text);
        return;
    }
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.empty())
        return;
    // One row needs its own path: the code below steps to a second row before it looks for the
    // last one.
    if (rows.size() == 1) {
        text = partOfRow(*rows.front(), spans.front(), range);
        return;
    }
    auto span = spans.begin();
    auto row = rows.begin();
    text = partOfRow(**row, *span, TSelection(range.Begin(), span->End()));
    // Stops with row and span both at the last pair, which the line after uses. With abutting
    // spans 0-5, 5-9 and 9-15, range 3 to 11 takes 2 characters of the first row, all of the
    // second and 11 - 9 = 2 of the third.
    for (++row, ++span; std::next(row) != rows.end(); ++row, ++span)
        text += textOfRow(**row);
    text += headOfRow(**row, range.End() - span->Begin());
}

// Works by runs, so a line end appears where a run has a hard return and not where a row merely
// wrapped. TCol::SetFormattedText splits at carriage returns alone, so text meant for it needs
// `both`.
void TCol::GetFormattedText(QXString<wchar_t>& text, bool both) {
    text.clear();
    for (TRow* row : m_rows)
        for (TRun* run : row->Runs()) {
            QXString<wchar_t> part;
            run->GetText(part);
            text += part;
            if (run->GetHardReturn())
                appendLineEnd(text, both);
        }
}

void TCol::GetFormattedText(QXString<wchar_t>& text, const TSelection& range, bool both) {
    // An empty range returns before the clear, so the text keeps what it held; a range that meets
    // no row leaves it empty.
    if (range.Begin() == range.End())
        return;
    if (range.Begin() == 0 && range.End() == GetRange()) {
        GetFormattedText(text, both);
        return;
    }
    text.clear();
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.empty())
        return;
    auto span = spans.begin();
    auto row = rows.begin();
    if (rows.size() == 1) {
        text = partOfRow(**row, *span, range);
        if (endsParagraph(**row))
            appendLineEnd(text, both);
        return;
    }
    text = partOfRow(**row, *span, TSelection(range.Begin(), span->End()));
    if (endsParagraph(**row))
        appendLineEnd(text, both);
    // Rows wrapped within a paragraph are joined directly; a line end follows just the rows that
    // close one.
    for (++row, ++span; std::next(row) != rows.end(); ++row, ++span) {
        text += textOfRow(**row);
        if (endsParagraph(**row))
            appendLineEnd(text, both);
    }
    text += headOfRow(**row, range.End() - span->Begin());
}

void TCol::SetFormattedText(const QXString<wchar_t>& text) {
    RemoveAll();
    // One pass: line feeds are dropped, every carriage return closes a paragraph row.
    QXString<wchar_t> part;
    // "ab\r\ncd" gives a row "ab" with a hard return and a row "cd" without. Two carriage returns
    // in a row give an empty part, and GetRun(0) relies on Append having made a run for it too.
    auto addRow = [this, &part](bool hardReturn) {
        TRow* row = CreateNewRow();
        row->Append(part);
        row->GetRun(0)->SetHardReturn(hardReturn);
        m_rows.push_back(row);
        part.clear();
    };
    for (const wchar_t c : text) {
        if (c == L'\n')
            continue;
        if (c == L'\r')
            addRow(true);
        else
            part += c;
    }
    // Text after the last carriage return becomes a row without a hard return; text that ends with
    // one gets no extra empty row.
    if (!part.empty())
        addRow(false);
    ProcessReturns();
    SetForReflow(0);
}

// ---- record ----

void TCol::RegisterSharedResources(FileBase& file) {
    // The defaults are registered even for a column without rows, because its record still begins
    // with a row that Read takes them from.
    file.GetFontTable().RegisterFont(m_defaultFontDesc);
    file.GetStyleTable().RegisterStyle(m_defaultFontStyle);
    for (TRow* row : m_rows)
        if (row->GetRange() != 0)
            row->RegisterSharedResources(file);
}

// The record starts with an extra row that holds no text of the column, and the count includes it:
// three rows are written as count 4 and four row records. Read depends on this order.
void TCol::Write(FileBase* file, Storage& out) {
    std::unique_ptr<TRow> carrier(CreateNewRow());
    out << static_cast<unsigned int>(m_rows.size() + 1);
    carrier->Write(file, out);
    for (TRow* row : m_rows)
        row->Write(file, out);
}

void TCol::Read(FileBase* file, Storage& in) {
    unsigned int count = 0;
    in >> count;
    // Every row record takes at least one byte: a count the record cannot hold is refused before reading.
    const uint64_t left = in.Remaining();
    if (left != Storage::kUnknownRemaining && count > left)
        throw IException(IException::kGeneral, "TCol: the row count exceeds the record");
    std::unique_ptr<TRow> carrier(CreateNewRow());
    carrier->Read(file, in);
    // Rows gather in a local list, and the column's members change only after the last one has
    // been read, so a failure midway leaves the column as it was.
    RowList read;
    try {
        for (unsigned int i = 1; i < count; ++i) {
            std::unique_ptr<TRow> row(CreateNewRow());
            row->Read(file, in);
            // A row without runs takes over the font and style of the leading row.
            if (row->Runs().empty()) {
                row->SetFontDesc(carrier->GetFontDesc());
                row->SetFontStyle(carrier->GetFontStyle());
            }
            read.push_back(row.release());
        }
    } catch (...) {
        // The list holds bare pointers, so the rows read so far must be deleted here; the row
        // being read when the exception came is freed by its unique_ptr.
        for (TRow* row : read)
            delete row;
        throw;
    }
    m_defaultFontDesc = carrier->GetFontDesc();
    m_defaultFontStyle = carrier->GetFontStyle();
    for (TRow* row : read)
        AppendRow(row);
    SetForReflow(0);
}
