// NUpPrintHandler: a print job handler that puts several mini pages on each sheet: one, two side by side,
// or four in a two-by-two grid, optionally fitted and centred, framed, with a fold line, staples on the first
// sheet and a footer line. Which mini pages go on which sheet is the page ordering made when rendering
// begins: straight, or (layout 4) the order in which a stack of sheets folds into a booklet. Subclasses
// supply the mini pages and their images.
#pragma once

#include <vector>

#include "AppFramework/PrintSupport/IPrintJobHandler.h"

class NUpPrintHandler : public IPrintJobHandler {
public:
    enum PageLayout_t : int32_t {
        kOnePerSheet = 0,
        kTwoPerSheet = 1,
        kTwoPerLandscapeSheet = 2,
        kFourPerSheet = 3,
        kFourPerSheetBooklet = 4, // the upper two drawn upside down
    };
    // Flags.
    static constexpr uint32_t kFit = 0x01;
    static constexpr uint32_t kBorder = 0x02;
    static constexpr uint32_t kPageNumber = 0x04;
    static constexpr uint32_t kCentre = 0x10; // with kFit
    static constexpr uint32_t kFooterLine = 0x20;
    static constexpr uint32_t kFoldLine = 0x40;
    static constexpr uint32_t kStaples = 0x80;

    static constexpr int kFooterHeight = 200;
    static constexpr int kStapleInset = 360;

    NUpPrintHandler(const QXString<char>& name, PageLayout_t layout, uint32_t flags);
    ~NUpPrintHandler() override;

    int GetPageCount() override;
    int GetNumPreviewCols() override { return m_previewCols; }
    void SetPageLayout(int layout) override;
    int GetPageLayout() override { return m_layout; }
    bool UsesSpecialPrintOp(tSpecialPrintOp op) override;
    bool OnBeginRender(IMultipagePrint& job) override;
    void RenderPage(IMultipagePrint& job, uintptr_t context, const tRect<int>& rect, int width, int height,
                    int sheet) override;

    void SetMarginBetweenMiniPages(int twips) { m_marginBetween = twips; }
    int GetMarginBetweenMiniPages() const noexcept { return m_marginBetween; }
    int GetMiniPagesPerSheet() const noexcept { return m_perSheet; }
    uint32_t GetFlags() const noexcept { return m_flags; }
    // The ordering of the last rendering (empty before the first).
    const std::vector<int32_t>& GetPageOrdering() const noexcept { return m_ordering; }

    // The mini pages of a sheet (width `width`, height `height`, twips) as the rectangles RenderPage gives
    // renderMiniPage, in entry order (entry per-sheet × sheet + i), with whether each is drawn upside down.
    struct MiniPageSlot {
        tRect<int> rect;
        bool upsideDown = false;
    };
    std::vector<MiniPageSlot> SheetSlots(int width, int height) const;
    // Where renderMiniPage draws an image of `imageWidth` × `imageHeight` in `rect`; empty when the image has
    // no size to fit.
    tRect<int> DrawnRect(const tRect<int>& rect, int imageWidth, int imageHeight, bool upsideDown) const;

protected:
    // The page ordering: `count` receives its length.
    virtual std::vector<int32_t> _generatePageOrdering(int& count);
    virtual int getNumMiniPages() = 0;
    virtual int getNumImages() = 0;
    virtual void getImgDims(int image, int& width, int& height) = 0;
    virtual int stretchBlt(int image, uintptr_t context, int x, int y, int width, int height, int sourceX,
                           int sourceY, int sourceWidth, int sourceHeight) = 0;
    virtual int getImageIndex(int miniPage) = 0;

    void renderMiniPage(uintptr_t context, const tRect<int>& rect, int miniPage, bool upsideDown);

    uint32_t m_flags;
    int m_perSheet = 4;
    int m_marginBetween = 100;
    int m_previewCols = 3;
    std::vector<int32_t> m_ordering;
    int32_t m_layout;
};
