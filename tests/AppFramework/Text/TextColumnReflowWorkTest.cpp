// How much a text column's reflow examines: a new width reaches every row but examines each once (a row the
// reflow adds is not examined again), and an edit reaches the paragraphs it touched and no further, leaving
// the rows a reflow to the column's end leaves. Counted as work (rows examined), not time, with the
// fixed-advance font renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "ColumnFakes.h"
#include "TextFakes.h"

namespace textcolumnreflowworktest {

using columnfakes::rowTexts;
using R = tRect<float>;

// Five paragraphs of twelve words "abc " (35 px each): two words a row at 100 px, four at 150 px.
const std::wstring kParagraph = L"abc abc abc abc abc abc abc abc abc abc abc abc";

std::wstring paragraphs(int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? L"" : L"\r") + kParagraph;
    return text;
}

class TextColumnReflowWork : public textfakes::FixedFontTest {
protected:
    static void layOut(TCol& col, float width) {
        col.SetColRect(R(0, 0, width, 2000));
        col.UpdateText(
            TTextUpdateContext(nullptr, col.GetColRect(), nullptr, TTextUpdateContext::kAllRows, 0, 4));
    }
    // The rows of each paragraph.
    static std::vector<unsigned> paragraphRows(const TCol& col) {
        std::vector<unsigned> counts(1, 0);
        for (const TRow* row : col.Rows()) {
            ++counts.back();
            if (!row->Runs().empty() && row->Runs().back()->GetHardReturn())
                counts.push_back(0);
        }
        return counts;
    }
    // Every row fits the width (the row reflow lets one pixel more stand) and ends its paragraph, if at all,
    // with its last run.
    static bool rowsFit(const TCol& col) {
        const float width = col.GetColRect().right - col.GetColRect().left;
        for (TRow* row : col.Rows()) {
            if (float(row->GetWidth()) > width + 1.0f)
                return false;
            for (auto it = row->Runs().begin(); it != row->Runs().end(); ++it)
                if ((*it)->GetHardReturn() && std::next(it) != row->Runs().end())
                    return false;
        }
        return true;
    }
    static std::wstring textOf(TCol& col) {
        QXString<wchar_t> text;
        col.GetFormattedText(text, true);
        return std::wstring(text);
    }
    // Where row `index` starts, in column positions.
    static int rowStart(const TCol& col, unsigned index) {
        int start = 0;
        for (const TRow* row : col.Rows()) {
            if (index-- == 0)
                break;
            start += row->GetRange() + 1;
        }
        return start;
    }
    TCol col;
};

TEST_F(TextColumnReflowWork, ANewWidthExaminesEachRowOnce) {
    col.SetFormattedText(QXString<wchar_t>(paragraphs(5)));
    layOut(col, 150);
    ASSERT_EQ(paragraphRows(col), std::vector<unsigned>(5, 3u));

    const std::wstring text = textOf(col);

    // Narrower: every row gives words to the next, and each paragraph's last row to rows the reflow adds.
    layOut(col, 100);
    EXPECT_EQ(paragraphRows(col), std::vector<unsigned>(5, 6u));
    EXPECT_EQ(col.GetRowsExaminedByLastReflow(), col.GetRowCount());
    EXPECT_TRUE(rowsFit(col));
    EXPECT_EQ(textOf(col), text);

    // Wider: rows take the next row up (and are examined again then); no more than the rows there were.
    layOut(col, 150);
    EXPECT_LE(col.GetRowCount(), 20u);
    EXPECT_LE(col.GetRowsExaminedByLastReflow(), 30u);
    EXPECT_TRUE(rowsFit(col));
    EXPECT_EQ(textOf(col), text);
}

// Edits of the column's own, each in the second paragraph or starting there: the reflow examines the rows of
// the paragraphs the edit touched, and the paragraphs after them keep their rows.
TEST_F(TextColumnReflowWork, AnEditReachesTheParagraphsItTouchedOnly) {
    struct Case {
        const char* name;
        void (*edit)(TCol& col, int at);
        unsigned touchedParagraphs; // from the second on, as they are after the edit
    };
    const Case cases[] = {
        {"a word typed at the paragraph's start",
         [](TCol& col, int at) { col.Insert(TCursor(at, 0), QXString<wchar_t>(L"xyz ")); }, 1},
        {"a character typed", [](TCol& col, int at) { col.Insert(TCursor(at + 1, 0), L'x'); }, 1},
        {"two paragraph ends typed",
         [](TCol& col, int at) {
             col.Insert(TCursor(at + 4, 0), QXString<wchar_t>(L"abc abc abc\rabc abc\r"));
         },
         3},
        {"a word removed", [](TCol& col, int at) { col.Remove(TSelection(at, at + 4)); }, 1},
        {"a paragraph end removed", [](TCol& col, int at) { col.Remove(TSelection(at - 1, at)); }, 1},
        {"two paragraphs joined by a replacement",
         [](TCol& col, int at) {
             col.Replace(TSelection(at + 20, at + int(kParagraph.size()) + 1 + 20), QXString<wchar_t>(L"x"));
         },
         1},
        {"a return typed", [](TCol& col, int at) { col.InsertReturnAt(TCursor(at + 8, 0)); }, 2},
        {"a character deleted", [](TCol& col, int at) { col.Remove(TCursor(at + 1, 0)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same edit twice: marked by the column's edit, and then marked from the first row, as a mark
        // that does not say how far its change reached would, so the reflow goes on to the column's end.
        TCol edited, whole;
        for (TCol* column : {&edited, &whole}) {
            column->SetFormattedText(QXString<wchar_t>(paragraphs(5)));
            layOut(*column, 100);
            ASSERT_EQ(paragraphRows(*column), std::vector<unsigned>(5, 6u));
        }
        std::vector<const TRow*> before(edited.Rows().begin(), edited.Rows().end());

        // The second paragraph starts at row 6; a removed paragraph end joins it to the first.
        c.edit(edited, rowStart(edited, 6));
        const unsigned edit = edited.GetRowCount();
        layOut(edited, 100);
        c.edit(whole, rowStart(whole, 6));
        whole.SetForReflow(whole.GetFirstDirtyRow());
        layOut(whole, 100);

        // The rows of the touched paragraphs as laid out, and those the reflow took up into the row before
        // (such a row is examined again).
        const std::vector<unsigned> rows = paragraphRows(edited);
        const size_t first = rows.size() < 5 ? 0 : 1; // a paragraph joined to the first starts there
        unsigned reach = edit > edited.GetRowCount() ? edit - edited.GetRowCount() : 0;
        for (size_t p = first; p < first + c.touchedParagraphs && p < rows.size(); ++p)
            reach += rows[p];
        EXPECT_LE(edited.GetRowsExaminedByLastReflow(), reach);
        EXPECT_GE(whole.GetRowsExaminedByLastReflow(), edited.GetRowsExaminedByLastReflow() + 12)
            << "the paragraphs after, to the end";
        EXPECT_TRUE(rowsFit(edited));
        EXPECT_EQ(rowTexts(edited), rowTexts(whole));
        // The last two paragraphs are the rows they were.
        std::vector<const TRow*> after(edited.Rows().begin(), edited.Rows().end());
        ASSERT_GE(after.size(), 12u);
        EXPECT_TRUE(std::equal(before.end() - 12, before.end(), after.end() - 12));
    }
}

// A mark that does not say how far its change reached (here from outside the column, after an edit of a row's
// own) reflows on to the column's end.
TEST_F(TextColumnReflowWork, AMarkFromOutsideReflowsToTheEnd) {
    col.SetFormattedText(QXString<wchar_t>(paragraphs(3)));
    layOut(col, 100);
    col.GetRowPtr(13)->Insert(TCursor(0, 0), QXString<wchar_t>(L"xyz ")); // now 105 px wide
    col.SetForReflow(1);
    layOut(col, 100);
    EXPECT_TRUE(rowsFit(col));
    EXPECT_GE(col.GetRowsExaminedByLastReflow(), 17u) << "from row 1 on to the third paragraph's rows";
}

} // namespace textcolumnreflowworktest
