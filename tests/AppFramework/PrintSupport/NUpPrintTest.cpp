// N-up handlers and the booklet of a group: sheet counts, page orderings, the places of mini pages, staples
// and borders, the booklet's margins, and a booklet's PDF, whose sheets poppler rasters for a Python check of
// every line against where the layout puts it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/PrintSupport/IMultipagePrint.h"
#include "AppFramework/PrintSupport/IPrintDrawer.h"
#include "AppFramework/PrintSupport/IPrintManager.h"
#include "AppFramework/PrintSupport/IPrintOrrindalBook.h"
#include "AppFramework/PrintSupport/NUpPrintHandler.h"
#include "AppFramework/PrintSupport/PrintTestSupport.h"
#include "TestSupport/RunProgram.h"

namespace nupprinttest {

using printtest::CanvasChild;
using printtest::ScopedDataDir;
using Order = std::vector<int32_t>;

// An N-up handler of `miniPages` mini pages, all images of one size, recording what it is asked to draw.
class Pages : public NUpPrintHandler {
public:
    // The base is not told the number of mini pages here; it has to ask for it through the
    // overrides below. Layout and flags go straight to the base.
    Pages(PageLayout_t layout, int miniPages, uint32_t flags = 0)
        : NUpPrintHandler("pages", layout, flags), m_miniPages(miniPages) {}
    // The arguments of one stretchBlt call without its context: the target rectangle first, then
    // the part of the image it is filled from. A negative source width or height means the image
    // is read backwards along that axis.
    struct Blit {
        int image, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight;
    };
    std::vector<Blit> blits;
    int imageWidth = 100;
    int imageHeight = 50;

protected:
    int getNumMiniPages() override { return m_miniPages; }
    int getNumImages() override { return m_miniPages; }
    void getImgDims(int, int& width, int& height) override {
        width = imageWidth;
        height = imageHeight;
    }
    // Nothing is drawn, so the tests can render with a null context and still see where each image
    // would have gone.
    int stretchBlt(int image, uintptr_t, int x, int y, int width, int height, int sx, int sy, int sw,
                   int sh) override {
        blits.push_back({image, x, y, width, height, sx, sy, sw, sh});
        return 0;
    }
    // Image and mini page share one number, so the image noted in a blit tells which mini page was
    // drawn there.
    int getImageIndex(int miniPage) override { return miniPage; }

private:
    int m_miniPages;
};

// An ordering is indexed by position on the sheets and holds the mini page shown there. It is
// filled up to whole sheets, so numbers from the mini page count on stand for blank places: with 6
// mini pages in a booklet, 6 and 7 are blank, and with 1 the order {3, 0, 1, 2} puts mini page 0
// at position 1.
TEST(NUpPrint, SheetCountsAndOrderings) {
    using L = NUpPrintHandler::PageLayout_t;
    struct Case {
        L layout;
        int miniPages;
        int sheets;
        Order ordering;
    } cases[] = {
        {L::kFourPerSheetBooklet, 6, 2, {0, 5, 1, 6, 2, 7, 3, 4}},
        {L::kFourPerSheetBooklet, 8, 2, {0, 7, 1, 6, 2, 5, 3, 4}},
        {L::kFourPerSheetBooklet, 1, 1, {3, 0, 1, 2}},
        {L::kFourPerSheetBooklet, 0, 0, {}},
        {L::kTwoPerLandscapeSheet, 4, 2, {0, 1, 2, 3}},
        {L::kTwoPerSheet, 3, 2, {0, 1, 2, 3}},
        {L::kOnePerSheet, 3, 3, {0, 1, 2}},
        {L::kFourPerSheet, 5, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        // The job is given the handler and the test does not delete it; the raw pointer is kept to
        // ask it questions while the job lives.
        auto* pages = new Pages(c.layout, c.miniPages);
        IMultipagePrint job(pages);
        // The count is asked before Initialize, so it must follow from layout and mini pages
        // alone. It rounds up: 5 mini pages at 4 per sheet need 2 sheets.
        EXPECT_EQ(pages->GetPageCount(), c.sheets) << c.layout << "/" << c.miniPages;
        job.Initialize(0, 0);
        // The ordering is read after this call. Without sheets the answer is false, and the
        // ordering is then not looked at.
        EXPECT_EQ(pages->OnBeginRender(job), c.sheets > 0);
        if (c.sheets > 0)
            EXPECT_EQ(pages->GetPageOrdering(), c.ordering) << c.layout << "/" << c.miniPages;
        EXPECT_EQ(job.GetPrinter().IsLandscape(), c.layout == L::kTwoPerLandscapeSheet && c.sheets > 0);
    }
}

TEST(NUpPrint, LayoutsPerSheetAndLandscape) {
    Pages pages(NUpPrintHandler::kFourPerSheet, 9);
    EXPECT_EQ(pages.GetMiniPagesPerSheet(), 4);
    EXPECT_EQ(pages.GetNumPreviewCols(), 3);
    EXPECT_EQ(pages.GetMarginBetweenMiniPages(), 100);
    const struct {
        int layout;
        int perSheet;
        bool landscape;
    } steps[] = {{1, 2, false}, {7, 2, false}, {0, 1, false}, {2, 2, true}, {4, 4, false}};
    // One handler goes through all the steps, so a value left over from the layout before would
    // show, such as landscape staying on after layout 2.
    for (const auto& s : steps) {
        pages.SetPageLayout(s.layout);
        EXPECT_EQ(pages.GetPageLayout(), s.layout);
        EXPECT_EQ(pages.GetMiniPagesPerSheet(), s.perSheet) << "layout " << s.layout;
        EXPECT_EQ(pages.UsesSpecialPrintOp(IPrintJobHandler::kSpecialPrintOpLandscape), s.landscape);
    }
    EXPECT_FALSE(pages.UsesSpecialPrintOp(static_cast<IPrintJobHandler::tSpecialPrintOp>(1)));
    // A number outside the known layouts is counted as four mini pages per sheet.
    EXPECT_EQ(Pages(static_cast<NUpPrintHandler::PageLayout_t>(9), 1).GetMiniPagesPerSheet(), 4);
}

TEST(NUpPrint, MiniPagePlacesAndFitting) {
    Pages two(NUpPrintHandler::kTwoPerSheet, 3, NUpPrintHandler::kFooterLine);
    // The gap comes off the width before it is halved: (13536 - 500) / 2 = 6518, and the second
    // slot starts at 6518 + 500 = 7018. The footer line takes 200 from the height, which leaves
    // 10600 of 10800.
    two.SetMarginBetweenMiniPages(500);
    auto slots = two.SheetSlots(13536, 10800);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].rect, tRect<int>(0, 0, 6518, 10600));
    EXPECT_EQ(slots[1].rect, tRect<int>(7018, 0, 13536, 10600));

    Pages four(NUpPrintHandler::kFourPerSheetBooklet, 1);
    // With the gap of 100 a slot is (1100 - 100) / 2 = 500 wide and (2100 - 100) / 2 = 1000 high.
    // Slots run row by row, so slot 1 is top right and slot 2 bottom left.
    slots = four.SheetSlots(1100, 2100);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[1].rect, tRect<int>(600, 0, 1100, 1000));
    EXPECT_EQ(slots[2].rect, tRect<int>(0, 1100, 500, 2100));
    // Folding the sheet across its middle turns the upper half over, so the upper two slots are
    // drawn head down to read upright in the folded booklet.
    EXPECT_TRUE(slots[0].upsideDown && slots[1].upsideDown && !slots[2].upsideDown && !slots[3].upsideDown);

    const uint32_t fit = NUpPrintHandler::kFit;
    const uint32_t centre = NUpPrintHandler::kFit | NUpPrintHandler::kCentre;
    const tRect<int> slot(100, 200, 1100, 700); // 1000 × 500
    // Fitting keeps the image's proportions by taking the smaller of the two ratios. For 400 × 100
    // these are 1000 / 400 = 2.5 and 500 / 100 = 5, so it is drawn 1000 × 250; centring then
    // halves the 250 left over in height.
    struct Case {
        uint32_t flags;
        int w, h;
        bool upsideDown;
        tRect<int> drawn;
    } cases[] = {
        {0, 10, 10, false, slot},                         // not fitted: the whole slot
        {fit, 400, 100, false, {100, 200, 1100, 450}},    // width decides
        {fit, 100, 100, false, {100, 200, 600, 700}},     // height decides
        {centre, 100, 100, false, {350, 200, 850, 700}},  // moved right by 250
        {centre, 400, 100, false, {100, 325, 1100, 575}}, // moved down by 125
        {fit, 400, 100, true, {100, 450, 1100, 700}},     // upside down: held at the bottom
        {centre, 400, 100, true, {100, 325, 1100, 575}},  // and centred upwards
        {fit, 0, 0, false, {}},                           // nothing to fit
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Pages pages(NUpPrintHandler::kOnePerSheet, 1, c.flags);
        EXPECT_EQ(pages.DrawnRect(slot, c.w, c.h, c.upsideDown), c.drawn) << "case " << i;
    }
    Pages pages(NUpPrintHandler::kOnePerSheet, 1, fit);
    // A slot of width 0 gives the empty rectangle, just as an image of size 0 does above.
    EXPECT_EQ(pages.DrawnRect(tRect<int>(0, 0, 0, 100), 10, 10, false), tRect<int>())
        << "a slot without area";
}

TEST(NUpPrint, RenderingDrawsTheOrderedMiniPages) {
    // Layout 4 with one mini page: it lands top right, upside down (source size negative).
    auto* booklet = new Pages(NUpPrintHandler::kFourPerSheetBooklet, 1, NUpPrintHandler::kFit);
    IMultipagePrint job(booklet);
    // Initialize is not called first, yet the places expected below rest on real paper, so drawing
    // has to set the paper up itself.
    job.DrawDocument(0, tRect<int>());
    ASSERT_EQ(booklet->blits.size(), 1u);
    const auto& blit = booklet->blits[0];
    EXPECT_EQ(blit.image, 0);
    // Letter paper in twips, 12240 wide, less a margin of 720 on both sides: 10800. Positions are
    // counted from the corner of this printable area, not of the paper.
    const int width = 12240 - 1440;
    const int halfWidth = (width - 100) / 2;
    EXPECT_EQ(blit.x, 100 + halfWidth) << "the right-hand position";
    // The upper slot is (15840 - 1440 - 100) / 2 = 7150 high. The 100 × 50 image fitted to a width
    // of 5350 is 2675 high, so it starts at 7150 - 2675 = 4475.
    EXPECT_EQ(blit.y, 0 + ((15840 - 1440 - 100) / 2) - blit.height) << "held at the slot's bottom";
    // Reading starts at the image's right edge and goes left; with the negative height as well
    // this is a half turn, not a mirror image.
    EXPECT_EQ(blit.sourceX, 100);
    EXPECT_EQ(blit.sourceWidth, -100);
    EXPECT_EQ(blit.sourceHeight, -50);

    // Layout 1 with 3 mini pages: two sheets, the second's right half empty.
    auto* two = new Pages(NUpPrintHandler::kTwoPerSheet, 3);
    IMultipagePrint second(two);
    second.DrawDocument(0, tRect<int>());
    // Two sheets have four places, but the blank fourth one must not reach stretchBlt.
    ASSERT_EQ(two->blits.size(), 3u);
    EXPECT_EQ(two->blits[2].image, 2);
    // Mini page 2 opens the second sheet, so it is back in the left-hand slot.
    EXPECT_EQ(two->blits[2].x, 0);
    EXPECT_EQ(two->blits[0].sourceWidth, 100);
}

TEST(PrintDrawer, StaplesAndBorders) {
    // A staple is 432 long. Three of them over 10080 leave (10080 - 3 × 432) / 2 = 4392 between
    // neighbours, so the tops are 432 + 4392 = 4824 apart. A count of zero or less gives no tops.
    struct StapleCase {
        int y, length, count;
        std::vector<int64_t> tops;
    } staples[] = {
        {360, 10080, 3, {360, 5184, 10008}}, // gap 4392: the last ends at 10440 = y + length
        {0, 1000, 2, {0, 568}},
        {360, 10080, 1, {360}}, // one staple: no gap to spread
        {360, 10080, 0, {}},
        {360, 10080, -2, {}},
        {0, 432, 3, {0, 0, 0}}, // too short a length: the gap is -432 and they overlap
    };
    for (const StapleCase& c : staples)
        EXPECT_EQ(IPrintDrawer::StapleTops(c.y, c.length, c.count), c.tops)
            << c.count << " over " << c.length;

    // The stroke lies 12 inside the rectangle on all four sides. A 24 × 24 rectangle is therefore
    // used up completely and shrinks to a single point.
    struct BorderCase {
        tRect<int> rect;
        tRect<int> stroke;
    } borders[] = {
        {{0, 0, 1000, 500}, {12, 12, 988, 488}}, // origin (12, 12), size 976 × 476
        {{100, 200, 124, 224}, {112, 212, 112, 212}},
    };
    for (const BorderCase& c : borders)
        EXPECT_EQ(IPrintDrawer::BorderStroke(c.rect), c.stroke);
    // A null context draws nothing and does not fail.
    IMultipagePrint job(new printtest::PlainHandler("n", 1));
    IPrintDrawer::PrintStaples(job, 0, 0, 360, 10080, 3, 0);
    IPrintDrawer::DrawBorder(0, tRect<int>(0, 0, 10, 10), IRGB(), 0);
    IPrintDrawer::DrawFoldLine(0, tRect<int>(0, 0, 10, 10), IRGB(), 0);
}

// A booklet that notes the job's margins while each sheet is drawn.
class WatchedBook : public IPrintOrrindalBook {
public:
    using IPrintOrrindalBook::IPrintOrrindalBook;
    // The margins are noted before the base draws, so what is recorded was already in force when
    // the sheet began and was not set by the base's own drawing.
    void RenderPage(IMultipagePrint& job, uintptr_t context, const tRect<int>& rect, int width, int height,
                    int sheet) override {
        tRect<int> margins;
        job.GetMargins(margins);
        marginsWhileDrawing.push_back(margins);
        IPrintOrrindalBook::RenderPage(job, context, rect, width, height, sheet);
    }
    int miniPages() { return getNumMiniPages(); }
    int imageIndex(int i) { return getImageIndex(i); }
    // The pair starts as zeros, so an image whose size the base leaves untouched also reads as (0,
    // 0).
    std::pair<int, int> dims(int image) {
        std::pair<int, int> size;
        getImgDims(image, size.first, size.second);
        return size;
    }
    std::vector<tRect<int>> marginsWhileDrawing;
};

TEST(Booklet, MiniPagesAreTheChildrenButTheFirst) {
    MGroup empty("Empty");
    WatchedBook none("none", &empty);
    // The count is the children less the first one. A group without children would give -1, so it
    // is held at 0, and the sheet count follows.
    EXPECT_EQ(none.miniPages(), 0) << "not -1";
    EXPECT_EQ(none.GetPageCount(), 0);
    EXPECT_EQ(none.imageIndex(0), -1);

    MGroup group("Book");
    // The -1 appends, so the children keep the order written here: 640 × 480 is child 1, the plain
    // node child 2 and 300 × 400 child 3.
    group.InsertChild(new CanvasChild(10, 20), -1);
    group.InsertChild(new CanvasChild(640, 480), -1);
    group.InsertChild(new ISceneGNode("plain"), -1);
    group.InsertChild(new CanvasChild(300, 400), -1);
    WatchedBook book("book", &group);
    EXPECT_EQ(book.GetFlags(), 243u);
    EXPECT_EQ(book.GetMarginBetweenMiniPages(), 500);
    EXPECT_EQ(book.GetPageLayout(), NUpPrintHandler::kTwoPerLandscapeSheet);
    // The plain node counts as a mini page although it has no canvas: 4 children give 3 mini
    // pages, and at two per sheet these need 2 sheets.
    EXPECT_EQ(book.miniPages(), 3);
    EXPECT_EQ(book.GetPageCount(), 2);
    // An image index is the child's index, one more than the mini page. Mini page 3 would be child
    // 4, which does not exist, and -1 must not slip through as child 0.
    const struct {
        int miniPage;
        int image;
    } indexes[] = {{0, 1}, {2, 3}, {3, -1}, {-1, -1}};
    for (const auto& c : indexes)
        EXPECT_EQ(book.imageIndex(c.miniPage), c.image) << c.miniPage;
    // Sizes are asked by image index, so 1 means the second child here and not the second mini
    // page.
    EXPECT_EQ(book.dims(1), std::make_pair(640, 480));
    EXPECT_EQ(book.dims(2), std::make_pair(0, 0)) << "not a canvas";
    EXPECT_EQ(book.dims(3), std::make_pair(300, 400));
    EXPECT_EQ(book.dims(9), std::make_pair(0, 0));
    // Asking twice must give the same text.
    EXPECT_EQ(book.GetDocumentName(), book.GetDocumentName());
    EXPECT_FALSE(book.GetDocumentName().empty());
}

TEST(Booklet, MarginsAreWidenedWhileRenderingOnly) {
    ScopedDataDir data;
    MGroup group("Book");
    for (int i = 0; i < 3; ++i)
        group.InsertChild(new CanvasChild(100, 100), -1);
    // The group is declared before the job and so outlives it, which matters because the booklet
    // was given only the group's address.
    auto* book = new WatchedBook("Margins", &group);
    IMultipagePrint job(book);
    job.Initialize(0, 0);
    ASSERT_TRUE(job.StartPrintJob());
    // Three children are two mini pages, and those fit on one landscape sheet.
    ASSERT_EQ(book->marginsWhileDrawing.size(), 1u);
    // The normal margins of 500 are widened by 300 at left and right; top and bottom stay as they
    // are.
    EXPECT_EQ(book->marginsWhileDrawing[0], tRect<int>(800, 500, 800, 500));
    EXPECT_EQ(book->GetExtraMargin(), 300);
    tRect<int> after;
    job.GetMargins(after);
    EXPECT_EQ(after, tRect<int>(500, 500, 500, 500));
    // Drawing without printing must widen the margins too. Had the first run not put them back,
    // this one would note 500 + 300 + 300 = 1100 at the sides.
    job.DrawDocument(0, tRect<int>());
    EXPECT_EQ(book->marginsWhileDrawing.back(), tRect<int>(800, 500, 800, 500));
    job.GetMargins(after);
    EXPECT_EQ(after, tRect<int>(500, 500, 500, 500)) << "put back again";
}

TEST(Booklet, PdfOfAGroupWithFiveCanvasChildren) {
    ScopedDataDir data;
    MGroup group("Story");
    const std::vector<std::pair<int, int>> sizes = {
        {800, 600}, {400, 300}, {300, 400}, {100, 100}, {640, 200}};
    for (const auto& [width, height] : sizes)
        group.InsertChild(new CanvasChild(width, height), -1);
    IPrintManager manager;
    // Five children are four mini pages, hence two landscape sheets, each 11 by 8.5 inches or 792
    // × 612 points.
    ASSERT_TRUE(manager.Print(new IPrintOrrindalBook("Story", &group), true));
    ASSERT_EQ(data.printed(), (std::vector<std::string>{"Story-1.pdf"}));
    const std::string pdf = data.prints() + "/Story-1.pdf";
    // Given a page range, pdfinfo lists the size of each page in it, so both sheets can be checked
    // separately.
    const std::string info = testsupport::runProgram({"pdfinfo", "-f", "1", "-l", "2", pdf});
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 size:  792 x 612 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  792 x 612 pts"), std::string::npos) << info;
    // Mini pages 0 to 3 show children 1 to 4.
    std::vector<std::string> args = {
        "/usr/bin/python3", testsupport::dataPath("AppFramework/PrintSupport/booklet_raster_check.py"), pdf};
    // The sizes start at child 1, as the first child is not a mini page; the script gets them as
    // arguments such as "400x300".
    for (size_t i = 1; i < sizes.size(); ++i)
        args.push_back(std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second));
    // The whole output is compared, so anything the script prints besides "ok" fails the test and
    // appears in its message.
    EXPECT_EQ(testsupport::runProgram(args), "ok\n");
}

} // namespace nupprinttest
