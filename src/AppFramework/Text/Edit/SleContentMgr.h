// SleContentMgr: the content of a single-line edit: three styled text runs held by value (the text, the
// grey italic hint shown while the text is empty, and the password mask), the edit's rectangle they are laid
// out in, and the dirty and redraw-pending flags. Every query and drawing first rebuilds and places the runs
// when dirty, then asks the run that stands for the edit's state (a password edit always answers with the
// mask, so its text never reaches drawing, metrics or caret geometry).
#pragma once

#include <cstdint>

#include "AppFramework/Text/TText.h"

class UIScreenComponent;

class SleContentMgr {
public:
    // The hint's text colour: opaque grey 178.
    static constexpr uint32_t kHintColor = 0xFFB2B2B2u;

    SleContentMgr() = default;
    SleContentMgr(const SleContentMgr&) = default;
    SleContentMgr& operator=(const SleContentMgr&) = delete;

    void updateIfDirty();
    unsigned GetMetrics(unsigned& ascent, unsigned& descent);
    void Draw(TTextRenderContext& ctx, bool focused);
    void GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, const tRect<float>& rect,
                          TCursor& out, bool wholeChars);
    void GetSelectionLocation(const TSelection& range, tRect<float>& rect);

    void markDirty() { m_dirty = m_redrawPending = true; }
    bool IsDirty() const { return m_dirty; }
    // Returns and clears the redraw-pending flag.
    bool takeRedrawPending() {
        const bool pending = m_redrawPending;
        m_redrawPending = false;
        return pending;
    }

    // The run that answers metrics and hit tests, the one that draws (null: nothing), and the one of caret
    // geometry and selection rectangles.
    TText& metricsRun();
    TText* drawingRun();
    TText& caretRun() { return m_password ? m_maskRun : m_textRun; }

    UIScreenComponent* m_owner = nullptr;
    tRect<float> m_rect;
    TText m_textRun;
    QXString<wchar_t> m_editDirections;
    TText m_directionsRun;
    bool m_password = false;
    int32_t m_maskChar = '*';
    TText m_maskRun;
    bool m_dirty = true;
    bool m_redrawPending = true;

private:
    void place(TText& run, const TTextUpdateContext& ctx, const tPoint<float>& at);
};
