// Seeded random runs of every edit command with undo and redo, checked after each step against a model: the
// text, each character's run properties (but a line end's or a tab's) and each row's alignment. Characters
// that a command brings in take what the column gives them, read back once; everything after that (styling
// exactly the selection, undo giving back exactly the state before, redo the state after) the model decides.
// The undo stack is kept short, so commands also fall off its bottom and are cut off as redo tails.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "AppFramework/Text/Edit/MleSelectionCommands.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/MleTargetFake.h"
#include "AppFramework/Text/TextFakes.h"

namespace mlecommandsmodeltest {

using mletargetfake::Target;

struct Attr {
    bool readOnly = false, bold = false, italic = false, strike = false, underline = false;
    uint32_t text = 0, bg = 0;
    int32_t pt = 0, leading = 0;
    std::string face;
    bool operator==(const Attr& o) const {
        return readOnly == o.readOnly && bold == o.bold && italic == o.italic && strike == o.strike &&
               underline == o.underline && text == o.text && bg == o.bg && pt == o.pt && leading == o.leading &&
               face == o.face;
    }
};

struct State {
    std::u32string text;
    std::vector<Attr> attrs;
    std::vector<int32_t> align; // per paragraph
    int32_t valign = 0;
    bool operator==(const State& o) const {
        return text == o.text && attrs == o.attrs && align == o.align && valign == o.valign;
    }
};

void PrintTo(const Attr& a, std::ostream* os) {
    *os << a.readOnly << a.bold << a.italic << a.strike << a.underline << "/" << std::hex << a.text << "/" << a.bg
        << std::dec << "/" << a.pt << "/" << a.leading << "/" << a.face;
}

void PrintTo(const State& s, std::ostream* os) {
    *os << "\"";
    for (char32_t c : s.text)
        *os << (c == U'\n' ? '|' : c == U'\t' ? '>' : char(c));
    *os << "\" attrs:";
    for (const Attr& a : s.attrs) {
        *os << " ";
        PrintTo(a, os);
    }
    *os << " align:";
    for (int32_t v : s.align)
        *os << v;
    *os << " v" << s.valign;
}

// A line end shows nothing, and which run carries it (and so its values) is the column's choice; tabs next to
// each other are one run with one set of values, whichever tab came first. Neither is compared.
void neutral(State& s) {
    for (size_t i = 0; i < s.text.size(); ++i)
        if (s.text[i] == U'\n' || s.text[i] == U'\t')
            s.attrs[i] = Attr();
}

// Each character's value of one property, from the runs' values over their spans.
template <class V, class F>
void spread(Target& t, MleContentMgr::RUN_PROP_NAME code, std::vector<V> MleContentMgr::ParsedRunProps::*field,
            State& s, F put) {
    std::list<TSelection> ranges;
    const auto props = t.content.parseRunProps(code, TSelection(0, int(s.text.size())), ranges);
    const std::vector<V>& values = props.*field;
    auto value = values.begin();
    for (const TSelection& r : ranges) {
        for (int i = std::max(0, r.Begin()); i < std::min(int(s.text.size()), r.End()); ++i)
            put(s.attrs[size_t(i)], *value);
        ++value;
    }
}

State readBack(Target& t) {
    State s;
    for (wchar_t c : t.text())
        s.text.push_back(char32_t(c));
    s.attrs.resize(s.text.size());
    using P = MleContentMgr::ParsedRunProps;
    spread(t, MleContentMgr::kReadOnly, &P::readOnly, s, [](Attr& a, bool v) { a.readOnly = v; });
    spread(t, MleContentMgr::kBold, &P::bold, s, [](Attr& a, bool v) { a.bold = v; });
    spread(t, MleContentMgr::kItalic, &P::italic, s, [](Attr& a, bool v) { a.italic = v; });
    spread(t, MleContentMgr::kStrikethru, &P::strikethru, s, [](Attr& a, bool v) { a.strike = v; });
    spread(t, MleContentMgr::kUnderline, &P::underline, s, [](Attr& a, bool v) { a.underline = v; });
    spread(t, MleContentMgr::kTextColor, &P::textColors, s, [](Attr& a, const IRGB& v) { a.text = v.GetPacked(); });
    spread(t, MleContentMgr::kBGColor, &P::bgColors, s, [](Attr& a, const IRGB& v) { a.bg = v.GetPacked(); });
    spread(t, MleContentMgr::kPtSize, &P::ptSizes, s, [](Attr& a, int32_t v) { a.pt = v; });
    spread(t, MleContentMgr::kLeading, &P::leadings, s, [](Attr& a, int32_t v) { a.leading = v; });
    spread(t, MleContentMgr::kFontName, &P::fontNames, s, [](Attr& a, const QXString<char>& v) { a.face = v; });
    neutral(s);
    std::list<TSelection> rows;
    t.content.GetHorzAlign(TSelection(0, int(s.text.size()) + 1), rows, s.align);
    s.valign = t.content.activeColumn().GetVertAlign();
    return s;
}

// Whether a text segment of the insertion would go next to a tab run where the row puts it after the run (a
// tab run takes no text and hands it to the run after it, past its line end when it carries one): between
// tabs, or after a tab that ends a line.
bool landsNextToTab(std::u32string text, size_t at, const std::u32string& inserted) {
    for (char32_t c : inserted) {
        if (c != U'\t' && c != U'\n' && at > 0 && text[at - 1] == U'\t' &&
            (at == text.size() || text[at] == U'\t' || text[at] == U'\n'))
            return true;
        text.insert(at++, 1, c);
    }
    return false;
}

class MleCommandsModel : public textfakes::FixedFontTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MleCommandsModel, RandomCommandsAgreeWithTheModel) {
    const int32_t version = GetParam();
    // The first-generation column keeps one paragraph here: tab runs and row breaks are the second's.
    const bool rows = version >= 1;
    Target t(version);
    constexpr size_t kLevels = 50;
    t.history.SetMaxUndoLevels(int32_t(kLevels));
    std::mt19937 rng(0x5eed0000u + uint32_t(version));
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    State now = readBack(t);
    // The model's undo stack: the state before and after each recorded command.
    std::vector<std::pair<State, State>> done;
    size_t index = 0;
    const int kinds = 20;
    for (int step = 0; step < 10000; ++step) {
        SCOPED_TRACE(step);
        const int n = int(now.text.size());
        const int kind = pick(kinds);
        if (kind == 18 || kind == 19) {
            if (kind == 18 && index > 0) {
                const int32_t before = t.history.stack().index();
                t.history.Undo();
                if (t.history.stack().index() == before) {
                    // Refused: the first-generation row takes no run at a caret on an empty run it holds, and
                    // the removal's undo stops at its first copy. Nothing has changed then.
                    ASSERT_FALSE(rows);
                    ASSERT_EQ(readBack(t), now);
                    continue;
                }
                now = done[--index].first;
            } else if (kind == 19 && index < done.size()) {
                t.history.Redo();
                now = done[index++].second;
            } else {
                continue;
            }
            ASSERT_EQ(readBack(t), now);
            continue;
        }
        int b = pick(n + 1), e = pick(n + 1);
        if (b > e)
            std::swap(b, e);
        const TSelection sel(b, e);
        // The first-generation column styles a selection by making it one run with its first run's values
        // (and the new one), so there the model styles only selections whose characters agree.
        if (!rows && kind >= 5 && kind <= 16 && kind != 4) {
            bool uniform = true;
            for (int i = b + 1; i < e; ++i)
                uniform = uniform && now.attrs[size_t(i)] == now.attrs[size_t(b)];
            if (!uniform)
                continue;
        }
        State expect = now;
        std::unique_ptr<MLECommand> command;
        bool adopt = false; // new characters or rows take the column's answer
        auto styled = [&](auto change) {
            for (int i = b; i < e; ++i)
                change(expect.attrs[size_t(i)]);
        };
        switch (kind) {
        case 0: {
            static const char32_t pieces[] = U"ab \t\n";
            std::u32string s;
            for (int k = pick(6); k > 0; --k)
                s.push_back(pieces[pick(rows ? 5 : 3)]);
            // Text typed in front of a tab run, where no text run ends, goes after it (the row hands text from
            // a run that takes none to the run after it), so the model types elsewhere.
            if (s.empty() || n > 60 || landsNextToTab(now.text, size_t(b), s))
                continue;
            command = std::make_unique<MLEInsertTextCommand>(&t, TCursor(b, 0),
                                                             QXString<wchar_t>(std::wstring(s.begin(), s.end())));
            expect.text.insert(size_t(b), s);
            adopt = true;
            break;
        }
        case 1:
            if (b == e)
                continue;
            command = std::make_unique<MLERemoveSelectionCommand>(&t, sel, pick(2) == 0);
            expect.text.erase(size_t(b), size_t(e - b));
            expect.attrs.erase(expect.attrs.begin() + b, expect.attrs.begin() + e);
            adopt = true; // joined rows keep the column's alignment
            break;
        case 2:
        case 3:
            if (!rows || n > 60)
                continue;
            if (kind == 2)
                command = std::make_unique<MLEInsertLineBreakCommand>(&t, TCursor(b, 0));
            else
                command = std::make_unique<MLEInsertTabCommand>(&t, TCursor(b, 0), 5u);
            expect.text.insert(size_t(b), 1, kind == 2 ? U'\n' : U'\t');
            adopt = true;
            break;
        case 4: {
            const int32_t v = pick(3);
            command = std::make_unique<MLESetVAlignCommand>(&t, v);
            if (rows)
                expect.valign = v;
            break;
        }
        case 5: {
            const bool v = pick(2);
            command = std::make_unique<MLESetBoldCommand>(&t, sel, v);
            styled([&](Attr& a) { a.bold = v; });
            break;
        }
        case 6: {
            const bool v = pick(2);
            command = std::make_unique<MLESetItalicCommand>(&t, sel, v);
            styled([&](Attr& a) { a.italic = v; });
            break;
        }
        case 7: {
            const bool v = pick(2);
            command = std::make_unique<MLESetStrikethruCommand>(&t, sel, v);
            styled([&](Attr& a) { a.strike = v; });
            break;
        }
        case 8: {
            const bool v = pick(2);
            command = std::make_unique<MLESetUnderlineCommand>(&t, sel, v);
            styled([&](Attr& a) { a.underline = v; });
            break;
        }
        case 9: {
            const bool v = pick(2);
            command = std::make_unique<MLESetReadOnlyCommand>(&t, sel, v);
            styled([&](Attr& a) { a.readOnly = v; });
            break;
        }
        case 10: {
            const uint32_t v = 0xFF000000u | uint32_t(pick(4) * 0x3F3F3F);
            command = std::make_unique<MLESetTextColorCommand>(&t, sel, IRGB(v));
            styled([&](Attr& a) { a.text = v; });
            break;
        }
        case 11: {
            const uint32_t v = 0xFF000000u | uint32_t(pick(4) * 0x102030);
            command = std::make_unique<MLESetBGColorCommand>(&t, sel, IRGB(v));
            styled([&](Attr& a) { a.bg = v; });
            break;
        }
        case 12: {
            const int32_t v = 8 + pick(4) * 4;
            command = std::make_unique<MLESetPtSizeCommand>(&t, sel, v);
            styled([&](Attr& a) { a.pt = v; });
            break;
        }
        case 13: {
            const int32_t v = pick(3);
            command = std::make_unique<MLESetLeadingCommand>(&t, sel, v);
            styled([&](Attr& a) { a.leading = v; });
            break;
        }
        case 14: {
            const char* names[] = {"Arial", "Serif", "Mono"};
            const char* v = names[pick(3)];
            command = std::make_unique<MLESetFontNameCommand>(&t, sel, QXString<char>(v));
            styled([&](Attr& a) { a.face = v; });
            break;
        }
        case 15: {
            IFontStyle v;
            v.m_textColor = IRGB(0xFF000000u | uint32_t(pick(3) * 0x400000));
            v.m_backgroundColor = IRGB(0xFFFFFFFFu - uint32_t(pick(3) * 0x40));
            command = std::make_unique<MLESetFontStyleCommand>(&t, sel, v);
            styled([&](Attr& a) {
                a.text = v.m_textColor.GetPacked();
                a.bg = v.m_backgroundColor.GetPacked();
            });
            break;
        }
        case 16: {
            const uint8_t effects = uint8_t(pick(16));
            const IFontDesc v(QXString<char>(pick(2) ? "Arial" : "Mono"), 10 + pick(3), pick(2), effects, 0.0f, 0);
            command = std::make_unique<MLESetFontDescCommand>(&t, sel, v);
            styled([&](Attr& a) {
                a.face = v.m_faceName;
                a.pt = v.m_pointSize;
                a.leading = v.m_leading;
                a.bold = effects & 1;
                a.italic = effects & 2;
                a.underline = effects & 4;
                a.strike = effects & 8;
            });
            break;
        }
        case 17: {
            if (!rows)
                continue;
            const int32_t v = pick(3);
            command = std::make_unique<MLESetHAlignCommand>(&t, sel, v);
            adopt = true; // which rows a selection at a row's edge aligns is the column's
            break;
        }
        default: continue;
        }
        MLECommand* raw = command.get();
        const bool executed = t.ExecuteCommand(std::move(command));
        if (!executed) {
            // Refused and destroyed: nothing recorded, and the model keeps its state when nothing changed.
            ASSERT_EQ(kind, 0) << "only an insertion can be refused";
            now = readBack(t);
            continue;
        }
        (void)raw;
        State after = readBack(t);
        if (adopt) {
            ASSERT_EQ(after.text, expect.text);
            // Characters that stay keep their properties (the column may give new ones any).
            if (kind == 1) {
                neutral(expect);
                ASSERT_EQ(after.attrs, expect.attrs);
            }
            expect.attrs = after.attrs;
            expect.align = after.align;
        }
        neutral(expect);
        if (!adopt && rows && kind != 4) {
            // The font style carries an alignment for the rows it touches; the model takes the rows' answer.
            expect.align = after.align;
        }
        ASSERT_EQ(after, expect) << "kind " << kind << " [" << b << ", " << e << ")";
        done.resize(index);
        done.emplace_back(now, after);
        ++index;
        if (done.size() > kLevels) {
            done.erase(done.begin());
            --index;
        }
        now = after;
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, MleCommandsModel, ::testing::Values(0, 2));

} // namespace mlecommandsmodeltest
