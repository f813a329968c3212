// A seeded random run of edits on a text column, checked after every step against a plain model: the
// characters with a hard return as its own token, and one attribute byte per token (bold, read-only). The
// row structure (soft breaks from wrapping and tabs) comes from the column; the model maps positions through
// it. Plain, formatted and ranged text, the tri-state queries and the position model must agree after every
// edit (removal across rows included) and its reflow.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "ColumnFakes.h"
#include "TextFakes.h"

namespace textcolumnmodeltest {

constexpr char32_t kReturn = U'\r';
constexpr uint8_t kBold = 1, kReadOnly = 2;

struct Model {
    std::u32string tokens;
    std::basic_string<uint8_t> attrs;

    std::wstring text(bool formatted) const {
        std::wstring out;
        for (char32_t c : tokens) {
            if (c != kReturn)
                out += wchar_t(c);
            else if (formatted)
                out += L"\r\n";
        }
        return out;
    }
};

// Row k's start position and its first token, for every row of the column.
struct RowMap {
    std::vector<int> start, firstToken, range;
    std::vector<bool> returns;

    explicit RowMap(const TCol& col) {
        int s = 0, t = 0;
        for (TRow* row : col.Rows()) {
            bool r = false;
            for (TRun* run : row->Runs())
                r = r || run->GetHardReturn();
            start.push_back(s);
            firstToken.push_back(t);
            range.push_back(row->GetRange());
            returns.push_back(r);
            s += row->GetRange() + 1;
            t += row->GetRange() + (r ? 1 : 0);
        }
    }
    size_t rowOf(int position) const {
        for (size_t k = 0; k < start.size(); ++k)
            if (start[k] <= position && position <= start[k] + range[k])
                return k;
        return start.size() - 1;
    }
    size_t token(int position) const {
        if (start.empty())
            return 0;
        const size_t k = rowOf(position);
        return size_t(firstToken[k] + std::min(position - start[k], range[k]));
    }
};

class TextColumnModel : public textfakes::FixedFontTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void check(size_t step) {
        QXString<wchar_t> text;
        col.GetText(text);
        ASSERT_EQ(std::wstring(text), model.text(false)) << "step " << step << " " << dump();
        col.GetFormattedText(text, true);
        ASSERT_EQ(std::wstring(text), model.text(true)) << "step " << step << " " << dump();
        const RowMap map(col);
        int chars = 0;
        for (int n : map.range)
            chars += n;
        ASSERT_EQ(col.GetRange(), col.GetRowCount() == 0 ? 0 : chars + int(col.GetRowCount()) - 1);
        for (size_t k = 0; k < map.start.size(); ++k) {
            // No character follows a hard return within a row; and every position of a row maps back to it.
            bool returned = false;
            for (TRun* run : col.GetRowPtr(unsigned(k))->Runs()) {
                ASSERT_FALSE(returned && run->GetRange() > 0)
                    << "step " << step << " row " << k << " " << dump();
                returned = returned || run->GetHardReturn();
            }
            ASSERT_EQ(col.GetRow(TCursor(map.start[k] + map.range[k], 1)), unsigned(k)) << "step " << step;
        }
        if (col.GetRowCount() == 0)
            return;
        const int R = col.GetRange();
        int a = pick(R), b = pick(R);
        if (a > b)
            std::swap(a, b);
        col.GetText(text, TSelection(a, b));
        std::wstring want;
        for (size_t t = map.token(a); t < map.token(b); ++t)
            if (model.tokens[t] != kReturn)
                want += wchar_t(model.tokens[t]);
        ASSERT_EQ(std::wstring(text), want) << "step " << step << " range " << a << "," << b << " " << dump();
        // A caret asks the run around it, which the model does not know: only ranges are compared.
        if (a == b)
            return;
        for (auto [flag, query] :
             {std::pair{kBold, &TCol::GetBold}, std::pair{kReadOnly, &TCol::GetReadOnly}})
            ASSERT_EQ((col.*query)(TSelection(a, b)), expectedTriState(map, a, b, flag))
                << "step " << step << " range " << a << "," << b << " flag " << int(flag) << " " << dump();
    }

    // Each selected row answers for its part: 0 no character has the flag, 2 all, 1 some; the column gives 2
    // when every row answers 2, else 1 when one answers 1, else 0.
    int expectedTriState(const RowMap& map, int a, int b, uint8_t flag) const {
        size_t rows = 0, all = 0, some = 0;
        for (size_t k = 0; k < map.start.size(); ++k) {
            const TSelection span(map.start[k], map.start[k] + map.range[k]);
            if (!TSelection(a, b).Intersect(span))
                continue;
            ++rows;
            const int from = std::max(0, a - span.Begin()), to = std::min(b - span.Begin(), map.range[k]);
            size_t set = 0, n = 0;
            for (int i = from; i < to; ++i, ++n)
                set += (model.attrs[size_t(map.firstToken[k] + i)] & flag) != 0 ? 1 : 0;
            all += n > 0 && set == n ? 1 : 0;
            some += set > 0 && set < n ? 1 : 0;
        }
        if (rows == 0)
            return 0;
        return all == rows ? 2 : some > 0 ? 1 : 0;
    }

    // The runs of every row, for failure messages: text, then b (bold), r (read-only), / (hard return).
    std::string dump() const {
        std::string out;
        for (TRow* row : col.Rows()) {
            out += "[";
            for (TRun* run : row->Runs()) {
                const std::wstring t = columnfakes::textOf(*run);
                out += "(" + std::string(t.begin(), t.end()) +
                       (run->GetFontDesc().m_effects & 1 ? " b" : "") + (run->GetReadOnly() ? " r" : "") +
                       (run->GetHardReturn() ? " /" : "") + ")";
            }
            out += "]";
        }
        out += " model ";
        for (size_t i = 0; i < model.tokens.size(); ++i)
            out += std::string(1, model.tokens[i] == kReturn ? '/' : char(model.tokens[i])) +
                   std::to_string(model.attrs[i]);
        return out;
    }

    int pick(int R) { return std::uniform_int_distribution<int>(0, std::max(R, 0))(random); }

    std::mt19937 random;
    TCol col;
    Model model;
};

// Each edit is laid out (reflowed into rows 120 pixels wide) before the check. Seed 12 reaches a row whose
// runs fill the width exactly, followed by a paragraph end and more text.
TEST_P(TextColumnModel, TenThousandRandomEditsAgreeWithTheModel) {
    random.seed(GetParam());
    col.SetColRect(tRect<float>(0, 0, 120, 400));
    const TTextUpdateContext update(nullptr, col.GetColRect(), nullptr, TTextUpdateContext::kAllRows, 0, 4);
    const std::wstring letters = L"abc de fgh";
    for (size_t step = 0; step < 10000; ++step) {
        // The text grows: start again from its head's formatted text.
        if (model.tokens.size() > 120) {
            model.tokens.resize(40);
            col.SetFormattedText(QXString<wchar_t>(model.text(true)));
            model.attrs.assign(model.tokens.size(), uint8_t(0));
        }
        const RowMap map(col);
        const int R = col.GetRange();
        int a = pick(R), b = pick(R);
        if (a > b)
            std::swap(a, b);
        const size_t ta = map.token(a), tb = map.token(b);
        const int op = std::uniform_int_distribution<int>(0, 8)(random);
        const wchar_t c = letters[size_t(pick(int(letters.size()) - 1))];
        switch (op) {
        case 0:
        case 1:
            col.Insert(TCursor(a, 0), c);
            model.tokens.insert(ta, 1, char32_t(c));
            model.attrs.insert(ta, 1, uint8_t(0));
            break;
        case 2: {
            const QXString<wchar_t> word(L"xy");
            col.Insert(TCursor(a, 0), word);
            model.tokens.insert(ta, U"xy");
            model.attrs.insert(ta, 2, uint8_t(0));
            break;
        }
        case 3:
            // Across rows too: every paragraph end the selection covers goes with it.
            if (a < b && col.Remove(TSelection(a, b))) {
                model.tokens.erase(ta, tb - ta);
                model.attrs.erase(ta, tb - ta);
            }
            break;
        case 4:
            if (a < b && map.rowOf(a) == map.rowOf(b)) {
                col.Replace(TSelection(a, b), QXString<wchar_t>(L"z"));
                // The replacement takes the look of the first character it replaces.
                const uint8_t look = model.attrs[ta];
                model.tokens.replace(ta, tb - ta, U"z");
                model.attrs.replace(ta, tb - ta, 1, look);
            }
            break;
        case 5:
            col.InsertReturnAt(TCursor(a, 0));
            model.tokens.insert(ta, 1, kReturn);
            model.attrs.insert(ta, 1, uint8_t(0));
            break;
        case 6:
            col.InsertTabAt(TCursor(a, 0), 4);
            break;
        case 7:
        case 8: {
            const bool on = (step & 1) != 0;
            const uint8_t flag = op == 7 ? kBold : kReadOnly;
            if (op == 7)
                col.SetBold(TSelection(a, b), on);
            else
                col.SetReadOnly(TSelection(a, b), on);
            // Only the characters of rows the selection reaches into change. A row makes its part one run
            // in the look of the part's first character, which then takes the flag.
            for (size_t k = 0; k < map.start.size(); ++k) {
                const TSelection span(map.start[k], map.start[k] + map.range[k]);
                if (!TSelection(a, b).Intersect(span))
                    continue;
                const int from = std::max(0, a - span.Begin()), to = std::min(b - span.Begin(), map.range[k]);
                if (from >= to)
                    continue;
                const uint8_t look = model.attrs[size_t(map.firstToken[k] + from)];
                for (int i = from; i < to; ++i)
                    model.attrs[size_t(map.firstToken[k] + i)] =
                        on ? uint8_t(look | flag) : uint8_t(look & ~flag);
            }
            break;
        }
        default:
            break;
        }
        if (op <= 2) {
            // The look of inserted characters follows their run: take it from the column.
            const RowMap after(col);
            const size_t count = op == 2 ? 2 : 1;
            for (size_t i = 0; i < count; ++i) {
                // Position of token ta + i in the new column.
                int position = -1;
                for (size_t k = 0; k < after.start.size() && position < 0; ++k) {
                    const size_t first = size_t(after.firstToken[k]);
                    if (first <= ta + i && ta + i < first + size_t(after.range[k]))
                        position = after.start[k] + int(ta + i - first);
                }
                ASSERT_GE(position, 0) << "step " << step << " token " << ta + i << " " << dump();
                uint8_t attr = 0;
                if (col.GetBold(TSelection(position, position + 1)) == 2)
                    attr |= kBold;
                if (col.GetReadOnly(TSelection(position, position + 1)) == 2)
                    attr |= kReadOnly;
                model.attrs[ta + i] = attr;
            }
        }
        col.UpdateText(update);
        SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(a) + "," + std::to_string(b));
        check(step);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TextColumnModel, ::testing::Values(86u, 12u));

} // namespace textcolumnmodeltest
