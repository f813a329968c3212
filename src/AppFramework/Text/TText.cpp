// TText: editing, styling, searches, splitting by index, words and the record. Measuring, geometry and
// drawing are in TTextLayout.cpp.
#include "AppFramework/Text/TText.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/Storage.h"

namespace {

// `index` within 0..length.
size_t clampedIndex(int index, size_t length) {
    // Negative values are caught before the cast, which would otherwise turn them into huge
    // numbers and so into the end of the text. For length 5, -1 gives 0 and 9 gives 5.
    return index <= 0 ? 0 : std::min(size_t(index), length);
}

bool isHyphensOnly(const QXString<wchar_t>& text, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
        if (text[i] != L'-')
            return false;
    return true;
}

} // namespace

TText::TText() {
    m_fontDesc.m_pointSize = 14;
}

TText::TText(const TText& other)
    : TRun(other), m_text(other.m_text), m_fontStyle(other.m_fontStyle), m_fontDesc(other.m_fontDesc),
      m_alignmentOffset(other.m_alignmentOffset) {}

void TText::GetText(QXString<wchar_t>& out, const TSelection& range) {
    out.clear();
    const int begin = std::max(0, range.Begin());
    const int end = std::min(range.End(), GetRange());
    if (begin < end)
        out.assign(m_text, size_t(begin), size_t(end - begin));
}

// Walks from word to word, passing over break characters and words made of hyphens alone. In "a --
// b-c" word 2 is "b-c" with the range 5..8. On failure the word is empty and the range is left as
// it was.
bool TText::GetWord(unsigned n, QXString<wchar_t>& word, TSelection& range) {
    word.clear();
    if (m_text.empty() || n == 0)
        return false;
    unsigned counter = 0;
    size_t i = 0;
    const size_t length = m_text.size();
    while (i < length) {
        while (i < length && IsWordBreak(m_text[i]))
            ++i;
        if (i == length)
            break;
        size_t end = i;
        while (end < length && !IsWordBreak(m_text[end]))
            ++end;
        // The order of the two tests matters: the counter must not advance for a word of hyphens.
        if (!isHyphensOnly(m_text, i, end) && ++counter == n) {
            word.assign(m_text, i, end - i);
            range = TSelection(int32_t(i), int32_t(end));
            return true;
        }
        i = end;
    }
    return false;
}

// Measures only a run whose width and height are both zero; a run that has either keeps its size,
// whatever the context holds.
bool TText::UpdateText(const TTextUpdateContext& ctx) {
    if (!measured())
        CalcDims(ctx);
    return false;
}

void TText::Append(wchar_t c) {
    m_text.push_back(c);
    // The measured size belonged to the old text, hence the reset after a change of content.
    resetLocation();
}

void TText::Append(const QXString<wchar_t>& text) {
    m_text.append(text);
    resetLocation();
}

bool TText::Replace(const TSelection& range, const QXString<wchar_t>& text) {
    const int length = GetRange();
    const int b = range.Begin(), e = range.End();
    // An empty range is accepted only at 0, and the text then goes to the end of the run.
    if (b == e) {
        if (b != 0)
            return false;
        Append(text);
        return true;
    }
    // A begin outside the text becomes 0 and an end past it becomes the length: in "hello",
    // replacing 1..9 by "hi" gives "hhi".
    const int begin = (b > 0 && b < length) ? b : 0;
    const int end = (e > 0 && e <= length) ? e : (e > length ? length : 0);
    // For a reversed range the length is held at 0, so the text is inserted at begin and nothing
    // is removed; a negative length would turn into a huge one in the cast.
    m_text.replace(size_t(begin), size_t(std::max(0, end - begin)), text);
    resetLocation();
    return true;
}

bool TText::Insert(const TCursor& at, wchar_t c) {
    return Insert(at, QXString<wchar_t>(1, c));
}

bool TText::Insert(const TCursor& at, const QXString<wchar_t>& text) {
    // An index at or past the range appends, and a negative one inserts at the front.
    if (!m_text.empty() && at.Index() < GetRange()) {
        m_text.insert(clampedIndex(at.Index(), m_text.size()), text);
        resetLocation();
    } else {
        Append(text);
    }
    return true;
}

void TText::Remove() {
    if (!m_text.empty())
        m_text.pop_back();
}

bool TText::Remove(const TCursor& at) {
    if (m_text.empty() || at.Index() < 0)
        return false;
    if (size_t(at.Index()) < m_text.size())
        m_text.erase(size_t(at.Index()), 1);
    return true;
}

bool TText::Remove(const TSelection& range) {
    if (range.Begin() == range.End() || m_text.empty())
        return false;
    const size_t begin = clampedIndex(range.Begin(), m_text.size());
    const size_t end = clampedIndex(std::min(range.End(), GetRange()), m_text.size());
    // For a reversed range the unsigned difference would wrap around and erase up to the end of
    // the text.
    if (end > begin)
        m_text.erase(begin, end - begin);
    resetLocation();
    return true;
}

bool TText::SetText(const QXString<wchar_t>& text) {
    m_text = text;
    resetLocation();
    return true;
}

bool TText::SetText(const QXString<wchar_t>& text, const TSelection& range) {
    const int begin = std::max(0, range.Begin());
    const int end = std::min(range.End(), GetRange());
    // Unlike Replace, this refuses an empty range, so it cannot be used to insert.
    if (end <= begin)
        return false;
    m_text.replace(size_t(begin), size_t(end - begin), text);
    resetLocation();
    return true;
}

void TText::SetFontStyle(const IFontStyle& style) {
    m_fontStyle = style;
    resetLocation();
}

void TText::SetFontDesc(const IFontDesc& desc) {
    m_fontDesc = desc;
    // What was derived from the former description must not outlive it; the other setters that
    // change the description clear it too.
    m_fontDesc.m_derived.clear();
    resetLocation();
}

void TText::setEffect(uint8_t bit, bool on) {
    // The complement is computed as an int, so the cast brings it back to one byte. Clearing bit 4
    // in effects of 5 leaves 1, and other bits are not touched.
    m_fontDesc.m_effects = on ? uint8_t(m_fontDesc.m_effects | bit) : uint8_t(m_fontDesc.m_effects & ~bit);
    m_fontDesc.m_derived.clear();
}

void TText::SetBGColor(const IRGB& color) {
    m_fontStyle.m_backgroundColor = color;
    // The flag follows the alpha both ways: alpha 0 makes the background transparent, and a later
    // color with any other alpha makes it filled again.
    m_fontStyle.m_transparent = color.alpha == 0;
}

void TText::SetFontName(const QXString<char>& name) {
    m_fontDesc.m_faceName = name;
    m_fontDesc.m_derived.clear();
}

void TText::SetPtSize(int points) {
    m_fontDesc.m_pointSize = points;
    m_fontDesc.m_derived.clear();
}

void TText::SetLeading(int leading) {
    m_fontDesc.m_leading = leading;
    m_fontDesc.m_derived.clear();
}

void TText::SetRunLocation(const tPoint<float>& p, const TTextUpdateContext& ctx) {
    // The base call rebuilds the rectangle from the point and the measured size, so the offset is
    // added once for each placing and does not pile up. At x = 100 with an offset of 5 and a width
    // of 40, the run covers 105 to 145.
    TRun::SetRunLocation(p, ctx);
    m_location.left += m_alignmentOffset.x;
    m_location.right += m_alignmentOffset.x;
    m_location.top += m_alignmentOffset.y;
    m_location.bottom += m_alignmentOffset.y;
}

unsigned TText::ExtentOf(float length) {
    // The negated comparison also catches NaN, for which a plain test for <= 0 would be false.
    if (!(length > 0))
        return 0;
    // Converting a float that does not fit the target type is undefined in C++, so the range is
    // checked before the cast. Lengths in range are cut, not rounded: 12.9 gives 12.
    if (length >= 4294967296.0f)
        return std::numeric_limits<unsigned>::max();
    return unsigned(length);
}

int TText::WholeUnits(float length) {
    // NaN has to go first, because clamp would pass it through to the conversion.
    if (std::isnan(length))
        return 0;
    constexpr float kLargest = 2147483520.0f; // the largest float below 2^31
    return int(std::clamp(length, -kLargest, kLargest));
}

unsigned TText::GetWidth() const {
    return ExtentOf(m_extent.x);
}

unsigned TText::GetHeight() const {
    return ExtentOf(m_extent.y);
}

int TText::FindFirstOf(wchar_t c, int from) {
    const size_t at = m_text.find(c, clampedIndex(from, m_text.size()));
    return at == QXString<wchar_t>::npos ? -1 : int(at);
}

int TText::FindLastOf(wchar_t c, int limit) {
    const size_t at = m_text.rfind(c);
    // The limit is the lowest index accepted, not the place to search back from. For the commas in
    // "a,b,c", a limit of 2 gives 3 and a limit of 4 gives -1. A negative limit becomes a huge
    // unsigned number and also gives -1.
    if (at == QXString<wchar_t>::npos || unsigned(at) < unsigned(limit))
        return -1;
    return int(at);
}

int TText::FindFirstNotOf(wchar_t c, int from) {
    // A negative start turns into a huge number here and finds nothing, whereas FindFirstOf begins
    // at 0 for it.
    if (unsigned(from) >= m_text.size())
        return -1;
    const size_t at = m_text.find_first_not_of(c, size_t(from));
    return at == QXString<wchar_t>::npos ? -1 : int(at);
}

int TText::FindLastNotOf(wchar_t c, int pos) {
    if (pos < 0 || m_text.empty())
        return -1;
    // Scans backwards from the given place, or from the last character if that comes first: in
    // "ab" followed by two spaces, skipping spaces from 3 gives 1.
    for (int i = std::min(pos, GetRange() - 1); i >= 0; --i)
        if (m_text[size_t(i)] != c)
            return i;
    return -1;
}

void TText::RegisterSharedResources(FileBase& file) {
    file.GetFontTable().RegisterFont(m_fontDesc);
    file.GetStyleTable().RegisterStyle(m_fontStyle);
}

// The record is the run's flags, the font id, the style id and the text. The ids are looked up in
// the file's tables, so RegisterSharedResources has to come first; without a file both take the
// tables' no-id value.
void TText::Write(FileBase* file, Storage& out) {
    TRun::Write(file, out);
    const uint32_t fontID =
        file != nullptr ? file->GetFontTable().GetID(GetFontDesc()) : IUniqueFontTable::kNoID;
    const uint32_t styleID =
        file != nullptr ? file->GetStyleTable().GetID(GetFontStyle()) : IUniqueStyleTable::kNoID;
    out << static_cast<unsigned int>(fontID) << static_cast<unsigned int>(styleID);
    // The line end is stored twice, as the flag and as a carriage return closing the text: "ab" is
    // written as "ab\r".
    if (m_hardReturn)
        out << (m_text + L'\r');
    else
        out << m_text;
}

// Reads in the order Write stores. Without a file the ids are still taken from the storage, so
// that the text after them is found, but the font and the style become defaults.
void TText::Read(FileBase* file, Storage& in) {
    TRun::Read(file, in);
    unsigned int fontID = 0, styleID = 0;
    in >> fontID;
    m_fontDesc = file != nullptr ? file->GetFontTable().GetFont(fontID) : IFontDesc();
    in >> styleID;
    m_fontStyle = file != nullptr ? file->GetStyleTable().GetStyle(styleID) : IFontStyle();
    QXString<wchar_t> text;
    in >> text;
    if (m_hardReturn) {
        // The line feed is tested first because it comes last in "\r\n"; one of each at most is
        // removed, so "ab\r\n" gives "ab".
        if (!text.empty() && text.back() == L'\n')
            text.pop_back();
        if (!text.empty() && text.back() == L'\r')
            text.pop_back();
    }
    m_text = std::move(text);
}

// Each character is replaced by one character, so the length and the indexes into the text hold.
void TText::ToLower() {
    for (auto& c : m_text)
        c = wchar_t(std::towlower(wint_t(c)));
}

TRun* TText::SplitRun(unsigned index) {
    if (index == 0 || index >= m_text.size())
        return nullptr;
    // Clone is virtual, so the split-off part has the same class as this run when that class
    // overrides it. If the clone is not a TText it is deleted and this run stays whole.
    TRun* run = Clone();
    auto* clone = dynamic_cast<TText*>(run);
    if (clone == nullptr) {
        delete run;
        return nullptr;
    }
    // Read before the text is cut, as the character at the index is gone afterwards. A line feed
    // at the split point goes to neither part: "ab\ncd" split at 2 gives "ab" and "cd".
    const bool lineFeed = m_text[index] == L'\n';
    m_text.resize(index);
    resetLocation();
    clone->m_text.erase(0, index + (lineFeed ? 1 : 0));
    clone->m_fontStyle = GetFontStyle();
    clone->m_fontDesc = GetFontDesc();
    clone->resetLocation();
    return clone;
}
