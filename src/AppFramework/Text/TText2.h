// TText2: the styled text run of the second-generation text model. Its paragraph end is the line-end flag
// (the run's hard return), one position of its range but never part of its text; it measures itself from
// character widths, tells whether a neighbour may merge with it, hands the line end to the later part when
// it splits, and draws the context's highlight colour behind itself while highlighted. Its record is the
// text run's.
#pragma once

#include "AppFramework/Text/TText.h"

class TText2 : public TText {
public:
    // The text run's defaults with a font description of 14 points and no face name.
    TText2();
    TText2(const TText2& other) = default;

    using TText::GetText;
    // The text, never the line end.
    void GetText(QXString<wchar_t>& out) override { out = m_text; }
    void Remove() override;
    // The position at the end of the text, while the line end is set, removes the line end; elsewhere the
    // character there. False for an empty text or a negative position.
    bool Remove(const TCursor& at) override;
    // An end past the text also removes the line end. False for an empty selection or text.
    bool Remove(const TSelection& range) override;
    int GetRange() const override { return int(m_text.size()) + (GetHardReturn() ? 1 : 0); }
    TRun* Clone() override { return new TText2(*this); }
    bool CanCombine() const override { return true; }
    // after: may `other` follow this run; else: may it come before. Equal looks merge; an empty run, or a
    // bare line end, joins any run the precondition lets through; a line end is never followed.
    bool CanCombineWith(TRun& other, bool after) const override;
    bool CanInsert() const override { return true; }
    _tType GetType() const override { return kText; }
    // Always true; (0, 0) answers at once with the start position.
    bool GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, TCursor& out,
                          bool wholeChars) override;
    // The first-generation layout's split: cut after the last break before the overflow (inside the word when
    // there is none, unless a whole line narrower than the space says the run moves on whole).
    TRun* SplitRun(const tRect<float>& available, const tRect<float>* full) override;
    // Keeps [0, n); the tail the rest with the line end, which this run loses. Null for 0 or n >= range.
    TRun* SplitRun(unsigned n) override;
    // The leading characters whose running width does not exceed the rectangle's width.
    unsigned NumCharsThatFit(const tRect<float>& available) override;
    // Widths from the characters, the height of "I" in the run's font plus half a pixel and the leading.
    void CalcDims(const TTextUpdateContext& ctx) override;
    tPoint<float> getAlignedLoc() override;
    int getRenderRange() override { return int(m_text.size()); }
    void drawEndingNormalText(TTextRenderContext& ctx, APrimitiveRendererFont* font,
                              const TSelection& visible, const tPoint<float>& at,
                              const QXString<wchar_t>& shown) override;
    // A highlighted run fills with the context's highlight colour while highlighting is on; otherwise the
    // renderer's background colour unless its background is transparent.
    void renderBackground(TTextRenderContext& ctx, APrimitiveRendererFont* font, APrimitiveRenderer2d* r2d,
                          const tRect<float>& rect) override;
};
