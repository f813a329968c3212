// TRun: the abstract unit of a row, a stretch of content that is measured, placed, split, combined, drawn
// and stored as one unit (the styled text run TText, the inline graphic run, and their later forms). It adds
// to TBase the flags and the rectangle every run carries, the operations rows call on any run, the run's
// part of the scene-file record, and the word-break characters of the whole rich text.
#pragma once

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/TBase.h"
#include "AppFramework/Utils/tPoint.h"

class FileBase;
class Storage;

class TRun : public TBase {
public:
    enum _tType : int32_t { kText = 0, kGraphic = 2, kTab = 4 };

    // Files from this format version on store the read-only byte.
    static constexpr uint32_t kReadOnlyFromVersion = 0x90014;

    TRun() = default;
    // Copies the four flags and the rectangle; the align offset starts at (0, 0).
    TRun(const TRun& other);
    TRun& operator=(const TRun&) = delete;

    // Space and the 30 punctuation characters and tab of the ASCII set, then seven further code points: the
    // 38 characters that end words and after which a text run may be split. Neither "-" nor the apostrophe.
    static bool IsWordBreak(wchar_t c);
    // Each appends to `s` without emptying it: the 38 word breaks in order, the carriage return, "-".
    static void GetWordBreaks(QXString<wchar_t>& s);
    static void GetLineBreaks(QXString<wchar_t>& s);
    static void GetWordBreakNWS(QXString<wchar_t>& s);

    // Rows count words themselves.
    unsigned GetNumberOfWords() override { return 0; }

    virtual TRun* Clone() = 0;
    virtual bool SetText(const QXString<wchar_t>& text) = 0;
    virtual bool SetText(const QXString<wchar_t>& text, const TSelection& range) = 0;
    virtual void SetFontStyle(const IFontStyle& style) = 0;
    virtual void SetFontDesc(const IFontDesc& desc) = 0;
    virtual void SetBold(bool on) = 0;
    virtual void SetItalic(bool on) = 0;
    virtual void SetStrike(bool on) = 0;
    virtual void SetUnderline(bool on) = 0;
    virtual void SetTextColor(const IRGB& color) = 0;
    virtual void SetBGColor(const IRGB& color) = 0;
    virtual void SetFontName(const QXString<char>& name) = 0;
    virtual void SetPtSize(int points) = 0;
    virtual void SetLeading(int leading) = 0;
    virtual void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The top-left becomes `p`; the size stays.
    virtual void SetRunLocation(const tPoint<float>& p, const TTextUpdateContext& ctx);
    virtual void SetAlignOffset(const tPoint<float>& offset) { m_alignOffset = offset; }
    virtual bool CanCombine() const = 0;
    virtual bool CanCombineWith(TRun& other, bool flag) const = 0;
    virtual bool CanInsert() const = 0;
    virtual tRect<float> GetLocation() const { return m_location; }
    virtual unsigned GetWidth() const = 0;
    virtual unsigned GetHeight() const = 0;
    // The line height; ascent and descent through the arguments.
    virtual unsigned GetMetrics(unsigned& ascent, unsigned& descent) const = 0;
    virtual _tType GetType() const = 0;
    virtual bool GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, TCursor& out,
                                  bool wholeChars) = 0;
    virtual void GetSelectionLocation(const TSelection& range, tRect<float>& rect) = 0;
    virtual const IFontStyle& GetFontStyle() const = 0;
    virtual const IFontDesc& GetFontDesc() const = 0;
    virtual bool GetHighlighted() { return m_highlighted; }
    virtual void SetHighlighted(bool on) { m_highlighted = on; }
    virtual bool GetReadOnly() const { return m_readOnly; }
    virtual tPoint<float> GetAlignOffset() const { return m_alignOffset; }
    // Character searches; -1 when nothing is found.
    virtual int FindFirstOf(wchar_t c, int from) = 0;
    virtual int FindLastOf(wchar_t c, int limit) = 0;
    virtual int FindFirstNotOf(wchar_t c, int from) = 0;
    virtual int FindLastNotOf(wchar_t c, int pos) = 0;
    // Enters what the record refers to in the file's tables; before Write.
    virtual void RegisterSharedResources(FileBase& file) = 0;
    // The run record: hard-return byte, tab byte, read-only byte (the last only in files of format version
    // 0x90014 on; older runs are not read-only, and only a byte of 1 makes one read-only). Subclasses write
    // and read theirs after it. A truncated record throws IException.
    virtual void Write(FileBase* file, Storage& out);
    virtual void Read(FileBase* file, Storage& in);
    virtual void ToLower() {}
    // The text rows build word operations from: the whole text.
    virtual void GetTextQuick(QXString<wchar_t>& text) { GetText(text); }
    // Splits by width (`full`: the whole line's rectangle, when known) or at an index; the caller owns the
    // new run, null when nothing is split off.
    virtual TRun* SplitRun(const tRect<float>& available, const tRect<float>* full) = 0;
    virtual TRun* SplitRun(unsigned index) = 0;
    virtual unsigned NumCharsThatFit(const tRect<float>& available) = 0;
    virtual unsigned GetWordUnits() const { return 0; }

    bool GetHardReturn() const noexcept { return m_hardReturn; }
    void SetHardReturn(bool on) noexcept { m_hardReturn = on; }
    bool GetHasTab() const noexcept { return m_hasTab; }
    void SetHasTab(bool on) noexcept { m_hasTab = on; }

protected:
    bool m_readOnly = false;
    // The run ends its row with a hard line break (no character of the run).
    bool m_hardReturn = false;
    bool m_highlighted = false;
    bool m_hasTab = false;
    // The measured size, kept apart from the place: placing only moves the run, so a place far out, where a
    // float holds no whole pixel, does not change what the run measured. Zero width and zero height: the run
    // needs measuring.
    void setExtentWidth(float width) {
        m_extent.x = width;
        m_location.right = m_location.left + width;
    }
    void setExtentHeight(float height) {
        m_extent.y = height;
        m_location.bottom = m_location.top + height;
    }
    bool measured() const noexcept { return m_extent.x != 0.0f || m_extent.y != 0.0f; }
    tRect<float> m_location;
    tPoint<float> m_extent;
    tPoint<float> m_alignOffset;

private:
    static const QXString<wchar_t> ms_oWordBreaks;
    static const wchar_t ms_oWordBreaksUnicode[];
    static const QXString<wchar_t> ms_oNewLineBreaks;
    static const QXString<wchar_t> ms_oWordBreakNWS;
};
