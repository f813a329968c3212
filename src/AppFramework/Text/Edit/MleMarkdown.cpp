/*
 * Turns a small inline markup into plain text and style ranges, and those into edit commands. The
 * source is first cut into text and marker tokens, each with a position in the output; translation
 * then drops the markers and pairs them into ranges. All of this happens in the constructor, just
 * after the edit has been emptied, so the ranges are offsets into text that exists only once the
 * generated insertion has run. Execution hands the insertion and then the style commands to the
 * edit, giving up ownership of each.
 */
#include "AppFramework/Text/Edit/MleMarkdown.h"

#include <cmath>
#include <cwctype>

#include "AppFramework/Text/Edit/MleSelectionCommands.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"

// Names must be lower case: findName compares them with a lowered word, so an entry with a capital
// letter would never match.
const MLEApplyMarkdownFormattedText::ColorName MLEApplyMarkdownFormattedText::s_colorTable[16] = {
    {L"red", 0xFFFF0000u},    {L"gray", 0xFF808080u},   {L"blue", 0xFF0000FFu},  {L"maroon", 0xFF800000u},
    {L"green", 0xFF008000u},  {L"yellow", 0xFFFFFF00u}, {L"white", 0xFFFFFFFFu}, {L"olive", 0xFF808000u},
    {L"black", 0xFF000000u},  {L"lime", 0xFF00FF00u},   {L"silver", 0xFFC0C0C0u}, {L"aqua", 0xFF00FFFFu},
    {L"teal", 0xFF008080u},   {L"navy", 0xFF000080u},   {L"fuchsia", 0xFFFF00FFu}, {L"purple", 0xFF800080u},
};

namespace {

using WString = QXString<wchar_t>;

// tokenize produces the single-character kinds. Only translate sets the doubled kinds, when it
// joins two neighbouring tokens, and the close kinds, for a slash or backslash with no word after
// it.
enum Kind : int32_t {
    kText = 0,
    kDoubleAsterisk = 1,
    kAsterisk = 2,
    kDoubleUnderscore = 3,
    kUnderscore = 4,
    kTilde = 5,
    kBackslashColor = 6,
    kSlashColor = 7,
    kBackslashClose = 8,
    kSlashClose = 9,
    kHeading = 10,
    kLineFeed = 11,
};

// translate stops joining signs at this number, so seven in a row give a heading entry of six
// signs and another of one.
constexpr int kMaxHeadingSigns = 6;

bool isWhite(wchar_t c) { return std::iswspace(wint_t(c)) != 0; }
// The six characters that can open a marker token.
bool isMarker(wchar_t c) {
    return c == L'*' || c == L'_' || c == L'~' || c == L'#' || c == L'/' || c == L'\\';
}
// The markers and the line feed.
bool isMarkup(wchar_t c) { return isMarker(c) || c == L'\n'; }

int32_t kindOf(wchar_t c) {
    switch (c) {
    case L'*': return kAsterisk;
    case L'_': return kUnderscore;
    case L'~': return kTilde;
    case L'#': return kHeading;
    case L'\n': return kLineFeed;
    case L'\\': return kBackslashColor;
    case L'/': return kSlashColor;
    default: return kText;
    }
}

WString lowered(const WString& word) {
    WString out(word);
    for (wchar_t& c : out)
        c = wchar_t(std::towlower(wint_t(c)));
    return out;
}

bool isHexColorWord(const WString& word) {
    if (word.size() != 7 || (word[0] != L'x' && word[0] != L'X'))
        return false;
    // What iswxdigit accepts can depend on the locale; refusing characters above 0x7F leaves only
    // ASCII digits for the wcstoul call in WordToRGB.
    for (size_t i = 1; i < word.size(); ++i)
        if (!std::iswxdigit(wint_t(word[i])) || word[i] > 0x7F)
            return false;
    return true;
}

// Returns a pointer into the static table, or null when the word is none of its names, which
// callers have to test.
const MLEApplyMarkdownFormattedText::ColorName* findName(const WString& word) {
    const WString low = lowered(word);
    for (const auto& entry : MLEApplyMarkdownFormattedText::s_colorTable)
        if (low == entry.name)
            return &entry;
    return nullptr;
}

} // namespace

void MLEApplyMarkdownFormattedText::MarkdownToken_t::addSym(const QXString<wchar_t>& symbol) {
    // The test must come before the append, since an empty text is what marks the first symbol.
    // Text added later leaves the kind alone, so "/red" keeps the kind of its slash.
    if (text.empty() && !symbol.empty())
        kind = kindOf(symbol[0]);
    text += symbol;
}

bool MLEApplyMarkdownFormattedText::ColorToken_t::IsColorWord(const QXString<wchar_t>& word) {
    return isHexColorWord(word) || findName(word) != nullptr;
}

IRGB MLEApplyMarkdownFormattedText::ColorToken_t::WordToRGB(const QXString<wchar_t>& word) {
    // The + 1 skips the x. Six digits give at most 0xFFFFFF, so adding the opaque alpha cannot
    // carry: xFF8000 becomes 0xFFFF8000.
    if (isHexColorWord(word))
        return IRGB(0xFF000000u + uint32_t(std::wcstoul(word.c_str() + 1, nullptr, 16)));
    ColorToken_t token;
    token.ColorToRGB(word);
    return token.color;
}

void MLEApplyMarkdownFormattedText::ColorToken_t::ColorToRGB(const QXString<wchar_t>& name) {
    const ColorName* entry = findName(name);
    color = IRGB(entry ? entry->value : 0xFF000000u);
}

// ---- tokenizing ----

std::vector<MLEApplyMarkdownFormattedText::MarkdownToken_t>
MLEApplyMarkdownFormattedText::tokenize(const QXString<wchar_t>& source) {
    std::vector<MarkdownToken_t> tokens;
    // count: characters passed that take a place in the output so far or were markers; dropped: markers.
    // Their difference is the output position.
    int32_t count = 0;
    // In "a *x*" the x is reached with count 3 and dropped 1, so its position is 2, its place in
    // "a x".
    int32_t dropped = 0;
    const size_t n = source.size();
    size_t i = 0;
    while (i < n) {
        const wchar_t c = source[i];
        MarkdownToken_t token;
        if (isWhite(c)) {
            size_t end = i;
            while (end < n && isWhite(source[end]))
                ++end;
            token.text = source.substr(i, end - i);
            // Only the first character of the run decides. A run that starts with a space and
            // holds a line feed later is plain text, and translate finds that feed by searching
            // the output.
            token.kind = c == L'\n' ? kLineFeed : kText;
            token.position = count - dropped;
            count += int32_t(end - i);
            i = end;
            tokens.push_back(std::move(token));
            continue;
        }
        if (!isMarker(c)) {
            // Text up to a slash or backslash, or up to a marker that is not inside a word.
            while (i < n) {
                const wchar_t t = source[i];
                if (t == L'/' || t == L'\\')
                    break;
                // Spaces are taken too, so one token can span several words. The underscore of
                // "snake_case" has non-white neighbours and stays, while the asterisk of "a *b"
                // follows a space and ends the token. A line feed directly between two letters
                // stays as well.
                token.text += t;
                ++count;
                ++i;
                if (!isMarkup(t))
                    continue;
                // The token began with a character that is no marker, so the one before this marker is in it.
                const bool inside = i < n && !isWhite(source[i - 2]) && !isWhite(source[i]);
                if (!inside)
                    break;
            }
            token.kind = kText;
            token.position = count - dropped - int32_t(token.text.size());
            // Markers at the token's end are tokens of their own, in text order.
            size_t keep = token.text.size();
            // The scan can pass a closing marker as inside a word: in "x**" the first asterisk has
            // the second as its neighbour. Stripping from the end recovers both. The token's first
            // character is neither marker nor line feed, so keep stays at least 1.
            while (keep > 0 && isMarkup(token.text[keep - 1]))
                --keep;
            const WString markers = token.text.substr(keep);
            token.text.resize(keep);
            // The loop below counts these characters again one by one to give each its own
            // position; without this step they would count twice.
            count -= int32_t(markers.size());
            tokens.push_back(std::move(token));
            for (wchar_t m : markers) {
                MarkdownToken_t marker;
                marker.addSym(WString(1, m));
                // One past the marker's place in the output; addStyleMarker takes the one off
                // again for an opener.
                marker.position = count - dropped + 1;
                ++count;
                // A line feed stays in the output, so it is counted but not dropped.
                if (m != L'\n')
                    ++dropped;
                tokens.push_back(std::move(marker));
            }
            continue;
        }
        token.addSym(WString(1, c));
        ++i;
        if (c == L'/' || c == L'\\') {
            size_t end = i;
            while (end < n && !isWhite(source[end]) && !isMarkup(source[end]))
                ++end;
            // The word ends at white space or at the next markup character. An empty word skips
            // the colour test and leaves a bare sign, which translate takes as a closer.
            const WString word = source.substr(i, end - i);
            if (!word.empty() && !ColorToken_t::IsColorWord(word)) {
                // A slash word that names no colour is text; the counters take all of it.
                token.kind = kText;
                token.text += word;
                token.position = count - dropped;
                count += int32_t(token.text.size());
                i = end;
                tokens.push_back(std::move(token));
                continue;
            }
            token.text += word;
            i = end;
            // The single white character after a colour word belongs to the marker and is neither
            // output nor counted, so "/red hi/" gives "hi". A bare closer has size 1 and keeps the
            // space after it.
            if (i < n && isWhite(source[i]) && token.text.size() >= 2)
                ++i;
        }
        // A marker counts as one however long its word is; raising both counters together leaves
        // the output position unchanged.
        ++count;
        ++dropped;
        token.position = std::max(0, count - dropped);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// ---- generating ----

MLEApplyMarkdownFormattedText::Translation
MLEApplyMarkdownFormattedText::translate(const std::vector<MarkdownToken_t>& tokens,
                                         const QXString<wchar_t>& source) {
    Translation out;
    std::vector<MarkdownToken_t> doubleAsterisks, doubleUnderscores, asterisks, underscores, tildes, headings;
    std::vector<ColorToken_t> colors;
    // A marker's position moves to before its character when it opens its list, after it when it closes.
    auto addStyleMarker = [](std::vector<MarkdownToken_t>& list, MarkdownToken_t marker, bool closerMoves) {
        // Parity tells openers from closers: with an even number of markers in the list, the next
        // one opens. Each style has its own list, so ranges of different styles may overlap.
        const bool opens = list.size() % 2 == 0;
        marker.position = opens ? marker.position - 1 : marker.position + (closerMoves ? 1 : 0);
        marker.position = std::max(0, marker.position);
        list.push_back(std::move(marker));
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const MarkdownToken_t& token = tokens[i];
        const bool nextSame = i + 1 < tokens.size() && tokens[i + 1].kind == token.kind;
        switch (token.kind) {
        case kText: out.text += token.text; break;
        case kLineFeed:
            out.text += token.text;
            // Stored as an end mark for a heading before it; the heading loop skips it as a start.
            headings.push_back(token);
            break;
        case kAsterisk:
        case kUnderscore: {
            MarkdownToken_t marker = token;
            // Joining takes two tokens at most, so three asterisks give a double marker and then a
            // single one. The joined marker keeps the position of its first character.
            if (nextSame) {
                marker.kind = token.kind == kAsterisk ? kDoubleAsterisk : kDoubleUnderscore;
                marker.text += tokens[++i].text;
            }
            auto& list = marker.kind == kDoubleAsterisk    ? doubleAsterisks
                         : marker.kind == kDoubleUnderscore ? doubleUnderscores
                         : marker.kind == kAsterisk         ? asterisks
                                                            : underscores;
            addStyleMarker(list, std::move(marker), true);
            break;
        }
        case kTilde: {
            MarkdownToken_t marker = token;
            // One and two tildes go into the same list, so "~a~~" is a pair too.
            if (nextSame)
                marker.text += tokens[++i].text;
            addStyleMarker(tildes, std::move(marker), false);
            break;
        }
        case kBackslashColor:
        case kSlashColor: {
            ColorToken_t color;
            static_cast<MarkdownToken_t&>(color) = token;
            // A token longer than its sign carries a word tokenize has already accepted as a
            // colour.
            if (token.text.size() > 1)
                color.color = ColorToken_t::WordToRGB(token.text.substr(1));
            else
                color.kind = token.kind == kBackslashColor ? kBackslashClose : kSlashClose;
            colors.push_back(std::move(color));
            break;
        }
        case kHeading: {
            MarkdownToken_t marker = token;
            while (i + 1 < tokens.size() && tokens[i + 1].kind == kHeading &&
                   marker.text.size() < size_t(kMaxHeadingSigns))
                marker.text += tokens[++i].text;
            headings.push_back(std::move(marker));
            break;
        }
        default: break;
        }
    }
    if (out.text.empty())
        return out;

    const int32_t length = int32_t(out.text.size());
    // Every range is cut to the plain text.
    auto add = [&](StyleKind kind, int32_t begin, int32_t end, uint32_t value) {
        // begin is cut first and end is then cut against it, so a range can become empty but never
        // reversed.
        begin = std::clamp(begin, 0, length);
        end = std::clamp(end, begin, length);
        out.styles.push_back({kind, TSelection(begin, end), value});
    };
    // Markers pair up in order; a last one without a partner is ignored.
    auto pairs = [&](const std::vector<MarkdownToken_t>& list, StyleKind kind) {
        // In "~x~ y" the opener is at 0 and the closer at 2, which gives the range 0 to 1, the x
        // alone.
        for (size_t k = 0; k + 1 < list.size(); k += 2)
            add(kind, list[k].position, list[k + 1].position - 1, 1);
    };
    pairs(doubleAsterisks, kBold);
    pairs(doubleUnderscores, kBold);
    pairs(asterisks, kItalic);
    pairs(underscores, kItalic);
    pairs(tildes, kStrikethru);

    // An opener pairs with the first later closer of its sort, which stays available to later openers; an
    // opener without one ends the colours.
    for (size_t k = 0; k < colors.size(); ++k) {
        // In "/red a /blue b/" both openers use the one closer: red covers 0 to 3 of "a b" and
        // blue 2 to 3. Blue is added later, so its command runs after red's.
        const ColorToken_t& opener = colors[k];
        if (opener.kind != kBackslashColor && opener.kind != kSlashColor)
            continue;
        const int32_t closing = opener.kind == kBackslashColor ? kBackslashClose : kSlashClose;
        size_t c = k + 1;
        while (c < colors.size() && colors[c].kind != closing)
            ++c;
        if (c == colors.size())
            break;
        add(opener.kind == kBackslashColor ? kBGColor : kTextColor, opener.position, colors[c].position,
            opener.color.GetPacked());
    }

    // A heading runs to the next entry of the list (passed over) or to the end, and in any case ends after
    // the first line feed of the plain text that follows its start.
    for (size_t k = 0; k < headings.size(); ++k) {
        const MarkdownToken_t& heading = headings[k];
        if (heading.kind != kHeading)
            continue;
        // The plain text is never longer than the source, so this stands for the end once add has
        // cut it.
        int32_t end = int32_t(source.size());
        if (k + 1 < headings.size())
            end = headings[++k].position;
        // Needed because a line feed held inside a text token has no entry in the list. For "# T",
        // a line feed and "x", the output starts with the space, the feed is found at 2 and the
        // heading ends at 3.
        const size_t feed = out.text.find(L'\n', size_t(std::clamp(heading.position, 0, length)));
        if (feed != WString::npos)
            end = std::min(end, int32_t(feed) + 1);
        // One to six signs give the sizes 32, 22, 18, 16, 14 and 13, with the fraction cut off.
        const double signs = double(heading.text.size());
        add(kPtSize, heading.position, end, uint32_t(int32_t(2.0 / std::sqrt(signs) * 16.0)));
    }
    return out;
}

MLEApplyMarkdownFormattedText::MLEApplyMarkdownFormattedText(MleCommandTarget* target,
                                                             const QXString<wchar_t>& text)
    : MLECommand(target->multiLineEdit()), m_source(text), m_target(target) {
    // The ranges count from the start of the plain text, so nothing may be left in the edit before
    // the insertion.
    m_target->SetMleText(QXString<wchar_t>());
    if (!m_source.empty())
        m_tokens = tokenize(m_source);
    genMLECommands();
}

void MLEApplyMarkdownFormattedText::genMLECommands() {
    const Translation translation = translate(m_tokens, m_source);
    if (translation.text.empty())
        return;
    // Must be first: the style commands address text that this one puts in.
    m_generated.push_back(std::make_unique<MLEInsertTextCommand>(m_target, TCursor(0, 0), translation.text));
    for (const StyleRange& style : translation.styles) {
        // Each StyleKind needs a case below, since a kind without one would put a null command in
        // the list.
        std::unique_ptr<MLECommand> command;
        switch (style.kind) {
        case kBold: command = std::make_unique<MLESetBoldCommand>(m_target, style.range, true); break;
        case kItalic: command = std::make_unique<MLESetItalicCommand>(m_target, style.range, true); break;
        case kStrikethru: command = std::make_unique<MLESetStrikethruCommand>(m_target, style.range, true); break;
        case kBGColor:
            command = std::make_unique<MLESetBGColorCommand>(m_target, style.range, IRGB(style.value));
            break;
        case kTextColor:
            command = std::make_unique<MLESetTextColorCommand>(m_target, style.range, IRGB(style.value));
            break;
        case kPtSize:
            command = std::make_unique<MLESetPtSizeCommand>(m_target, style.range, int32_t(style.value));
            break;
        }
        m_generated.push_back(std::move(command));
    }
}

bool MLEApplyMarkdownFormattedText::ExecuteImplementation() {
    bool all = true;
    // The call stands before the && so that a failed command does not keep the later ones from
    // running.
    for (auto& command : m_generated)
        all = m_target->ExecuteCommand(std::move(command)) && all;
    // Only moved-from pointers are left, so a further call would run nothing and return true.
    m_generated.clear();
    return all;
}
