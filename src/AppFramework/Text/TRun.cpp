/*
 * Holds the character sets that divide rich text into words and lines, and the part of placing and
 * storing that every run shares. The two word-break tables are read in the same order by the test
 * for one character and by the getter that hands out the whole set, so both agree on what ends a
 * word. Write and Read mirror each other byte for byte.
 */
#include "AppFramework/Text/TRun.h"

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/Storage.h"

const QXString<wchar_t> TRun::ms_oWordBreaks(L" ,.?!~`@#$%^&*()+={}[]|\\:;\"<>/\t");
const wchar_t TRun::ms_oWordBreaksUnicode[] = {0x201C, 0x201D, 0x005D, 0x005E, 0x2014, 0x00A1, 0x00BF, 0};
const QXString<wchar_t> TRun::ms_oNewLineBreaks(L"\r");
const QXString<wchar_t> TRun::ms_oWordBreakNWS(L"-");

TRun::TRun(const TRun& other)
    : TBase(other), m_readOnly(other.m_readOnly), m_hardReturn(other.m_hardReturn),
      m_highlighted(other.m_highlighted), m_hasTab(other.m_hasTab), m_location(other.m_location),
      m_extent(other.m_extent) {}

bool TRun::IsWordBreak(wchar_t c) {
    if (ms_oWordBreaks.find(c) != QXString<wchar_t>::npos)
        return true;
    // The zero that closes the table stops this loop and also the append in GetWordBreaks, so it
    // has to stay the last entry.
    for (const wchar_t* p = ms_oWordBreaksUnicode; *p != 0; ++p)
        if (*p == c)
            return true;
    return false;
}

void TRun::GetWordBreaks(QXString<wchar_t>& s) {
    s.append(ms_oWordBreaks);
    s.append(ms_oWordBreaksUnicode);
}

void TRun::GetLineBreaks(QXString<wchar_t>& s) {
    s.append(ms_oNewLineBreaks);
}

void TRun::GetWordBreakNWS(QXString<wchar_t>& s) {
    s.append(ms_oWordBreakNWS);
}

void TRun::SetRunLocation(const tPoint<float>& p, const TTextUpdateContext&) {
    m_location = tRect<float>(p.x, p.y, p.x + m_extent.x, p.y + m_extent.y);
}

void TRun::Write(FileBase*, Storage& out) {
    out << static_cast<unsigned char>(m_hardReturn ? 1 : 0) << static_cast<unsigned char>(m_hasTab ? 1 : 0)
        << static_cast<unsigned char>(GetReadOnly() ? 1 : 0);
}

// Any nonzero byte sets the first two flags, whereas a read-only byte of 2 leaves the run
// editable.
void TRun::Read(FileBase* file, Storage& in) {
    unsigned char hardReturn = 0, hasTab = 0;
    in >> hardReturn >> hasTab;
    m_hardReturn = hardReturn != 0;
    m_hasTab = hasTab != 0;
    // A run read outside a file is taken to be of the current format, as Write always stores three bytes.
    if (file == nullptr || file->GetFormatVersion() >= kReadOnlyFromVersion) {
        unsigned char readOnly = 0;
        in >> readOnly;
        SetReadOnly(readOnly == 1);
    } else {
        SetReadOnly(false);
    }
}
