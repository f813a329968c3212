// TTab: the tab run of the second-generation text model, one run standing for one or more consecutive tab
// characters. It has no glyphs: each tab reaches to the next stop (every tab size x 10 pixels from its row's
// location), counts one character, and draws its background and its selection. Its record is the text run's
// with the tab characters as the text, so the count survives storage.
#pragma once

#include <vector>

#include "AppFramework/Text/TText2.h"

class TTab : public TText2 {
public:
    // Tabs start from file format 0x90039; older files hold none.
    static constexpr uint32_t kTabsFromVersion = 0x90039;

    // One tab, tab size 5, the default font description and a background that is filled.
    TTab();
    TTab(const IFontDesc& desc, const IFontStyle& style);
    // The run, the count and the tab size; the widths are computed again at placement.
    TTab(const TTab& other);

    // The tab character, tab-count times (never the line end).
    void GetText(QXString<wchar_t>& out) override;
    // The tab character min(|end - begin|, tab count) times.
    void GetText(QXString<wchar_t>& out, const TSelection& range) override;
    void GetCursorRect(const TCursor& from, TCursor& to, tRect<float>& rect, int& height) override;
    void Draw(TTextRenderContext& ctx) override;
    // Only tab characters count; anything else is ignored.
    void Append(wchar_t c) override;
    void Append(const QXString<wchar_t>& text) override;
    bool Replace(const TSelection&, const QXString<wchar_t>&) override { return false; }
    // True only for a tab, or for a text of tabs alone; the position does not matter.
    bool Insert(const TCursor& at, wchar_t c) override;
    bool Insert(const TCursor& at, const QXString<wchar_t>& text) override;
    void Remove() override;
    bool Remove(const TCursor& at) override;
    bool Remove(const TSelection& range) override;
    int GetRange() const override { return int(m_tabs) + (GetHardReturn() ? 1 : 0); }
    TRun* Clone() override { return new TTab(*this); }
    // The count becomes the number of leading tab characters.
    bool SetText(const QXString<wchar_t>& text) override;
    bool SetText(const QXString<wchar_t>&, const TSelection&) override { return false; }
    // The font of a tab run is fixed when it is made.
    void SetFontStyle(const IFontStyle&) override {}
    void SetFontDesc(const IFontDesc&) override {}
    bool CanCombine() const override { return true; }
    bool CanCombineWith(TRun& other, bool) const override { return other.GetType() == kTab; }
    bool CanInsert() const override { return false; }
    unsigned GetWidth() const override;
    _tType GetType() const override { return kTab; }
    void RegisterSharedResources(FileBase&) override {}
    // The text run's record with the tab characters as its text.
    void Write(FileBase* file, Storage& out) override;
    // Nothing before format 0x90039; the count from the text's leading tabs, 1 when there are none.
    void Read(FileBase* file, Storage& in) override;
    // Keeps k tabs; the clone the rest with the line end. Null when k is not below the range.
    TRun* SplitRun(unsigned k) override;
    TRun* SplitRun(const tRect<float>&, const tRect<float>*) override { return nullptr; }
    // Tabs until the running width reaches the rectangle's width, the crossing tab counted.
    unsigned NumCharsThatFit(const tRect<float>& available) override;
    // The tab size from the context; a provisional width of whole stops.
    void CalcDims(const TTextUpdateContext& ctx) override;

    // Places the tabs: the first reaches the next stop from the run's distance to its row's location.
    virtual void SetTabLocation(const tPoint<float>& at, const tPoint<float>& origin, int rowHeight,
                                const TTextUpdateContext& ctx);
    virtual void SetTabs(unsigned n) { m_tabs = n; }
    virtual void GetPixelsCursor() {}
    // (rect.left mod 10) - 10 + 10 x tab count; 0 without tabs.
    virtual int GetWidth(const tRect<int>& rect) const;
    virtual TRun* SplitRun(const tRect<int>&, const tRect<int>*) { return nullptr; }

    unsigned GetTabs() const noexcept { return m_tabs; }
    unsigned GetTabSize() const noexcept { return m_tabSize; }
    const std::vector<unsigned>& GetTabWidths() const noexcept { return m_widths; }

private:
    unsigned stop() const { return m_tabSize * 10; }
    // Width of tab i: computed at placement, else a whole stop.
    unsigned widthOf(size_t i) const { return i < m_widths.size() ? m_widths[i] : stop(); }

    unsigned m_tabs = 1;
    unsigned m_tabSize = 5;
    std::vector<unsigned> m_widths;
};
