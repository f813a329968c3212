// TText: the styled text run, a wide string drawn in one font description and one font style. It edits its
// characters, measures itself with the font renderer of the graphics system's primary drawing context (no
// width cache: every query measures again, after selecting the run's font and style), answers caret,
// selection and hit geometry, splits itself where a row wraps, draws itself in two passes through a
// TTextRenderContext and its effect, and writes and reads its scene-file record.
//
// Without a display mode there is no primary drawing context: CalcDims and GetMetrics then do nothing and
// the other measurements see no characters (zero widths and heights).
#pragma once

#include <vector>

#include "AppFramework/Text/TRun.h"

class APrimitiveRenderer2d;
class APrimitiveRendererFont;
class IArtistCommune;
class ITransform2d;

class TText : public TRun {
public:
    // Face "Arial" at 14 points.
    TText();
    TText(const TText& other);

    // The whole text / the characters [max(0, begin), min(end, length)).
    void GetText(QXString<wchar_t>& out) override { out = m_text; }
    void GetText(QXString<wchar_t>& out, const TSelection& range) override;
    // Word n (from 1) of the run: the n-th stretch between word breaks that is not hyphens alone; the range
    // is its begin and end index. False when there is no such word.
    bool GetWord(unsigned n, QXString<wchar_t>& word, TSelection& range) override;
    void GetCursorRect(const TCursor& start, TCursor& cursor, tRect<float>& rect, int& height) override;
    void Draw(TTextRenderContext& ctx) override;
    // Measures when the run needs it; always false.
    bool UpdateText(const TTextUpdateContext& ctx) override;
    void Append(wchar_t c) override;
    void Append(const QXString<wchar_t>& text) override;
    // An empty range at 0 appends; elsewhere it changes nothing (false).
    bool Replace(const TSelection& range, const QXString<wchar_t>& text) override;
    // Before the character at the index (clamped to 0), or appended at or past the end.
    bool Insert(const TCursor& at, wchar_t c) override;
    bool Insert(const TCursor& at, const QXString<wchar_t>& text) override;
    void Remove() override;
    bool Remove(const TCursor& at) override;
    bool Remove(const TSelection& range) override;
    int GetRange() const override { return int(m_text.size()); }
    void Select(TSelection&) override {}
    void SelectSubRange(const TSelection&, TSelection&) override {}
    void ShiftSelectForward(TSelection&) override {}
    void ShiftSelectBackward(TSelection&) override {}

    TRun* Clone() override { return new TText(*this); }
    bool SetText(const QXString<wchar_t>& text) override;
    // Replaces the characters [max(0, begin), min(end, length)); false when that is empty.
    bool SetText(const QXString<wchar_t>& text, const TSelection& range) override;
    void SetFontStyle(const IFontStyle& style) override;
    void SetFontDesc(const IFontDesc& desc) override;
    void SetBold(bool on) override { setEffect(1, on); }
    void SetItalic(bool on) override { setEffect(2, on); }
    void SetStrike(bool on) override { setEffect(8, on); }
    void SetUnderline(bool on) override { setEffect(4, on); }
    void SetTextColor(const IRGB& color) override { m_fontStyle.m_textColor = color; }
    // A colour of alpha 0 makes the background transparent.
    void SetBGColor(const IRGB& color) override;
    void SetFontName(const QXString<char>& name) override;
    void SetPtSize(int points) override;
    void SetLeading(int leading) override;
    // TRun's move, then the alignment offset added.
    void SetRunLocation(const tPoint<float>& p, const TTextUpdateContext& ctx) override;
    bool CanCombine() const override { return true; }
    bool CanCombineWith(TRun& other, bool) const override { return other.GetType() == kText; }
    bool CanInsert() const override { return true; }
    unsigned GetWidth() const override;
    unsigned GetHeight() const override;
    // A length in whole pixels: truncated toward zero, negative lengths and NaN (from a damaged record's
    // coordinates) as 0, lengths beyond the unsigned range as its greatest value.
    static unsigned ExtentOf(float length);
    // A coordinate or signed length in whole pixels: truncated toward zero, NaN as 0, saturated to the range
    // of int.
    static int WholeUnits(float length);
    unsigned GetMetrics(unsigned& ascent, unsigned& descent) const override;
    _tType GetType() const override { return kText; }
    bool GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, TCursor& out,
                          bool wholeChars) override;
    void GetSelectionLocation(const TSelection& range, tRect<float>& rect) override;
    const IFontStyle& GetFontStyle() const override { return m_fontStyle; }
    const IFontDesc& GetFontDesc() const override { return m_fontDesc; }
    int FindFirstOf(wchar_t c, int from) override;
    // The last index of c in the whole text when it is at or after `limit` (unsigned comparison), else -1.
    int FindLastOf(wchar_t c, int limit) override;
    int FindFirstNotOf(wchar_t c, int from) override;
    int FindLastNotOf(wchar_t c, int pos) override;
    void RegisterSharedResources(FileBase& file) override;
    // After the run bytes: font id, style id (the file's tables), then the text; a hard return adds a
    // carriage return to the stored text and reading takes a trailing line feed and carriage return off.
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void ToLower() override;
    TRun* SplitRun(const tRect<float>& available, const tRect<float>* full) override;
    TRun* SplitRun(unsigned index) override;
    unsigned NumCharsThatFit(const tRect<float>& available) override;

    // The number of leading characters of [0, end) that do not fit when that text is right-aligned to
    // bounds.right; through out's position.
    virtual void GetCursorRectReverse(TCursor& out, TCursor& end, const tRect<float>& bounds);
    const QXString<wchar_t>& GetText() const noexcept { return m_text; }
    // Width: the sum of the character widths; height: the renderer's height of "I" plus the leading; the
    // alignment offset from the style's alignments within the context's rectangle.
    virtual void CalcDims(const TTextUpdateContext& ctx);
    // Selects the run's description, then its style, on the commune's font renderer.
    virtual void PreDraw(IArtistCommune& commune);
    virtual tPoint<float> getAlignedLoc() { return tPoint<float>(m_location.left, m_location.top); }
    // How many characters drawing covers.
    virtual int getRenderRange() { return GetRange(); }
    virtual void drawEndingNormalText(TTextRenderContext& ctx, APrimitiveRendererFont* font,
                                      const TSelection& visible, const tPoint<float>& at,
                                      const QXString<wchar_t>& shown);
    // Fills rect with the renderer's background colour unless its background is transparent.
    virtual void renderBackground(TTextRenderContext& ctx, APrimitiveRendererFont* font,
                                  APrimitiveRenderer2d* r2d, const tRect<float>& rect);

    // The widths of the characters [begin, end) in the run's font and style; false without a renderer.
    bool GetCharWidths(APrimitiveRendererFont& renderer, std::vector<float>& widths, const TSelection& range);
    void drawContents(TTextRenderContext& ctx, APrimitiveRendererFont* font, APrimitiveRenderer2d* r2d,
                      const tPoint<float>& at, const tRect<float>& box, const TSelection& range,
                      bool background);
    // Draws with the background transparent, then puts the renderer's mode back.
    void renderForeground(APrimitiveRendererFont* font, float x, float y, const ITransform2d& xf,
                          const wchar_t* text, unsigned count, unsigned start);

    tPoint<float> GetAlignmentOffset() const noexcept { return m_alignmentOffset; }
    // Forgets the layout: the next update measures again.
    void ResetLocation() { resetLocation(); }

protected:
    void resetLocation() {
        m_location = tRect<float>();
        m_extent = tPoint<float>();
    }
    void setEffect(uint8_t bit, bool on);
    // The primary drawing context's font renderer, or null.
    static APrimitiveRendererFont* measuringRenderer();
    // Widths of [begin, end) with the primary renderer; empty without one.
    std::vector<float> widthsOf(int begin, int end);
    // GetCharWidths' measuring of a text that holds NUL characters.
    void charWidthsAroundNuls(APrimitiveRendererFont& renderer, std::vector<float>& widths,
                              const TSelection& range) const;
    // Height of "I" in the renderer's current font; 0 without a renderer.
    static float heightOfI(APrimitiveRendererFont* font);

    QXString<wchar_t> m_text;
    IFontStyle m_fontStyle;
    IFontDesc m_fontDesc;
    tPoint<float> m_alignmentOffset;
};
