// Words of a row. A word ends just before a word-break character and starts at a character that is neither
// a word break nor a hyphen: a hyphen inside a word belongs to it, but never starts one. Counting and the
// caret search work on the row's quick text, in which a graphic run is one character; the n-th word is found
// run by run, so that a word running across runs (a change of style inside it, a graphic after it) is whole.
#include <vector>

#include "AppFramework/Text/TRow.h"

namespace {

const QXString<wchar_t>& wordBreaks() {
    static const QXString<wchar_t> breaks = [] {
        QXString<wchar_t> s;
        TRun::GetWordBreaks(s);
        return s;
    }();
    return breaks;
}

const QXString<wchar_t>& skipped() {
    static const QXString<wchar_t> chars = [] {
        QXString<wchar_t> s;
        TRun::GetWordBreakNWS(s);
        TRun::GetWordBreaks(s);
        return s;
    }();
    return chars;
}

constexpr size_t npos = QXString<wchar_t>::npos;

bool hyphensOnly(const QXString<wchar_t>& token) {
    return token.find_first_not_of(L'-') == npos;
}

struct Token {
    QXString<wchar_t> text;
    size_t start;
};

std::vector<Token> tokensOf(const QXString<wchar_t>& text) {
    std::vector<Token> tokens;
    Tokenizer<QXString<wchar_t>> next(text, wordBreaks());
    while (!next.finished()) {
        QXString<wchar_t> token = next();
        if (!token.empty())
            tokens.push_back({token, size_t(next.lastTokenStart())});
    }
    return tokens;
}

} // namespace

unsigned TRow::GetNumberOfWords() {
    QXString<wchar_t> s;
    GetTextQuick(s);
    const size_t L = s.size();
    size_t p = s.find_first_not_of(skipped());
    unsigned count = 0;
    while (p != npos) {
        ++count;
        const size_t q = s.find_first_of(wordBreaks(), p);
        if (q == npos || q + 1 >= L)
            break;
        p = s.find_first_not_of(skipped(), q + 1);
    }
    return count;
}

bool TRow::GetWord(unsigned n, QXString<wchar_t>& text, TSelection& range) {
    text.clear();
    range = TSelection(0, 0);
    if (n == 0 || m_runs.empty())
        return false;
    unsigned counter = 0;
    bool continuing = false;
    int e = 0;
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        TRun* run = *it;
        QXString<wchar_t> t;
        run->GetTextQuick(t);
        const std::vector<Token> tokens = tokensOf(t);
        const Token* found = nullptr;
        for (const Token& token : tokens) {
            if (hyphensOnly(token.text))
                continue;
            if (continuing && token.start == 0) {
                continuing = false;
                continue;
            }
            continuing = false;
            if (++counter == n) {
                found = &token;
                break;
            }
        }
        if (found == nullptr) {
            continuing =
                !tokens.empty() && tokens.back().start + tokens.back().text.size() == size_t(run->GetRange());
            e += run->GetRange();
            continue;
        }
        if (run->GetType() == TRun::kGraphic) {
            run->GetText(text);
            range = TSelection(e, e + run->GetRange());
        } else {
            text = found->text;
            size_t d = t.find_first_of(wordBreaks(), found->start);
            if (d == npos)
                d = t.size();
            range = TSelection(e + int(found->start), e + int(d));
            if (d != t.size())
                return false;
        }
        // The word runs on into the following runs up to their first word break.
        for (auto more = std::next(it); more != m_runs.end(); ++more) {
            QXString<wchar_t> t2;
            (*more)->GetTextQuick(t2);
            if (t2.empty() || t2.find_first_not_of(wordBreaks()) == npos || TRun::IsWordBreak(t2[0]))
                break;
            const std::vector<Token> next = tokensOf(t2);
            if (next.empty() || hyphensOnly(next.front().text))
                break;
            QXString<wchar_t> full;
            (*more)->GetText(full);
            const std::vector<Token> own = tokensOf(full);
            if (!own.empty())
                text += own.front().text;
            const size_t d2 = t2.find_first_of(wordBreaks());
            range.End(range.End() + int(d2 == npos ? t2.size() : d2));
            if (d2 != npos)
                break;
        }
        return false;
    }
    return false;
}

bool TRow::GetWordFromCursor(const TCursor& start, const TCursor& cursor, unsigned& index, unsigned& offset,
                             bool afterWordOnly) {
    QXString<wchar_t> s;
    GetTextQuick(s);
    const long L = long(s.size());
    const long c = cursor.x;
    if (s.empty() || L + start.x < c)
        return false;
    if (afterWordOnly) {
        const long k = std::max(c - 1, 0L);
        if (k < L && TRun::IsWordBreak(s[size_t(k)])) {
            offset = 0;
            index = 0;
            return false;
        }
    }
    size_t p = s.find_first_not_of(skipped());
    if (p == npos) {
        offset = 0;
        return true;
    }
    for (;;) {
        ++index;
        const size_t q = s.find_first_of(wordBreaks(), p);
        if (q == npos || c <= long(q) || long(q) + 1 >= L)
            break;
        const size_t p2 = s.find_first_not_of(skipped(), q + 1);
        if (p2 == npos)
            break;
        p = p2;
    }
    offset = c < 2 ? 0 : unsigned(c - long(p) - 1);
    return true;
}
