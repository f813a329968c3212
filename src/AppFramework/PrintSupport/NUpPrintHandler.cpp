/*
 * Lays mini pages out on sheets in two stages. OnBeginRender fixes the ordering, a list with one
 * mini page index for each place on each sheet; RenderPage then pairs the sheet's rectangles from
 * SheetSlots with its stretch of that list and passes each pair to renderMiniPage, which fits the
 * image and draws it through the subclass. OnBeginRender has to run before RenderPage, and again
 * after a change of layout or mini page count, because the ordering is not refreshed in between.
 */
#include "AppFramework/PrintSupport/NUpPrintHandler.h"

#include <algorithm>

#include "AppFramework/PrintSupport/IMultipagePrint.h"
#include "AppFramework/PrintSupport/IPrintDrawer.h"

namespace {

constexpr int kPerSheetOfLayout[] = {1, 2, 2, 4, 4};

} // namespace

NUpPrintHandler::NUpPrintHandler(const QXString<char>& name, PageLayout_t layout, uint32_t flags)
    : IPrintJobHandler(name), m_flags(flags), m_layout(layout) {
    // An unknown layout counts four mini pages per sheet here, whereas SetPageLayout keeps the
    // previous number; SheetSlots gives such a layout no rectangles.
    m_perSheet = layout >= 0 && layout <= 4 ? kPerSheetOfLayout[layout] : 4;
}

NUpPrintHandler::~NUpPrintHandler() = default;

int NUpPrintHandler::GetPageCount() {
    const int miniPages = std::max(getNumMiniPages(), 0);
    // Rounds up to whole sheets: 5 mini pages at 4 per sheet give (5 + 3) / 4 = 2. The sum is
    // 64-bit so that a huge count cannot overflow.
    return static_cast<int>((int64_t(miniPages) + m_perSheet - 1) / m_perSheet);
}

void NUpPrintHandler::SetPageLayout(int layout) {
    m_layout = layout;
    if (layout >= 0 && layout <= 4)
        m_perSheet = kPerSheetOfLayout[layout];
}

bool NUpPrintHandler::UsesSpecialPrintOp(tSpecialPrintOp op) {
    return op == kSpecialPrintOpLandscape && m_layout == kTwoPerLandscapeSheet;
}

bool NUpPrintHandler::OnBeginRender(IMultipagePrint& job) {
    // The base check ends up in GetPageCount above, so a handler without mini pages stops here,
    // with the old ordering and the job's orientation untouched.
    if (!IPrintJobHandler::OnBeginRender(job))
        return false;
    int count = 0;
    m_ordering = _generatePageOrdering(count);
    job.SetLandscape(m_layout == kTwoPerLandscapeSheet);
    return true;
}

std::vector<int32_t> NUpPrintHandler::_generatePageOrdering(int& count) {
    const int miniPages = std::max(getNumMiniPages(), 0);
    // Counts places, not mini pages: 5 mini pages at 4 per sheet give 8 entries, and
    // renderMiniPage leaves indices 5 to 7 blank.
    const int entries = GetPageCount() * m_perSheet;
    std::vector<int32_t> ordering(static_cast<size_t>(entries));
    if (m_layout != kFourPerSheetBooklet) {
        for (int i = 0; i < entries; ++i)
            ordering[i] = i;
    } else {
        // Pairs the lowest remaining index with the highest: 8 entries give 0 7 1 6 2 5 3 4.
        for (int k = 0; 2 * k < entries; ++k) {
            ordering[2 * k] = k;
            if (2 * k + 1 < entries)
                ordering[2 * k + 1] = entries - 1 - k;
        }
        // When the last sheet is not full, the last existing mini page trades places with the
        // blank beside mini page 0. With 6 mini pages in 8 entries, 5 and 7 are swapped, giving 0
        // 5 1 6 2 7 3 4.
        if (miniPages != entries && entries >= 2) {
            auto last = std::find(ordering.begin(), ordering.end(), miniPages - 1);
            if (last != ordering.end())
                std::swap(*last, ordering[1]);
        }
    }
    count = entries;
    return ordering;
}

std::vector<NUpPrintHandler::MiniPageSlot> NUpPrintHandler::SheetSlots(int width, int height) const {
    const int g = m_marginBetween;
    const int h = (m_flags & kFooterLine) != 0 ? height - kFooterHeight : height;
    // Division truncates, so an odd twip stays unused at the right: width 1001 with gap 100 gives
    // 450 each, at 0 to 450 and 550 to 1000.
    const int half = (width - g) / 2;
    std::vector<MiniPageSlot> slots;
    switch (m_layout) {
    case kOnePerSheet:
        slots.push_back({tRect<int>(0, 0, width, h), false});
        break;
    case kTwoPerSheet:
    case kTwoPerLandscapeSheet:
        slots.push_back({tRect<int>(0, 0, half, h), false});
        slots.push_back({tRect<int>(g + half, 0, g + 2 * half, h), false});
        break;
    case kFourPerSheet:
    case kFourPerSheetBooklet: {
        const int halfH = (h - g) / 2;
        const bool flipTop = m_layout == kFourPerSheetBooklet;
        slots.push_back({tRect<int>(0, 0, half, halfH), flipTop});
        slots.push_back({tRect<int>(g + half, 0, g + 2 * half, halfH), flipTop});
        slots.push_back({tRect<int>(0, g + halfH, half, g + 2 * halfH), false});
        slots.push_back({tRect<int>(g + half, g + halfH, g + 2 * half, g + 2 * halfH), false});
        break;
    }
    default:
        break;
    }
    return slots;
}

void NUpPrintHandler::RenderPage(IMultipagePrint& job, uintptr_t context, const tRect<int>&, int width,
                                 int height, int sheet) {
    // Must match the height SheetSlots works with, so that the footer strip starts where the mini
    // pages end; the fold line and staples use the full height.
    const int h = (m_flags & kFooterLine) != 0 ? height - kFooterHeight : height;
    const std::vector<MiniPageSlot> slots = SheetSlots(width, height);
    // Steps by the number of rectangles, which equals m_perSheet for the five known layouts; the
    // ordering is built with m_perSheet, so the two have to agree.
    const int64_t firstEntry = int64_t(sheet) * static_cast<int64_t>(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        // The fold line of a landscape sheet goes between its two mini pages.
        if (i == 1 && m_layout == kTwoPerLandscapeSheet && (m_flags & kFoldLine) != 0)
            IPrintDrawer::DrawFoldLine(context, tRect<int>(width / 2, 0, width / 2, height),
                                       IRGB(0xFF000000u), 0);
        const int64_t entry = firstEntry + static_cast<int64_t>(i);
        if (entry < 0 || entry >= static_cast<int64_t>(m_ordering.size()))
            continue; // no ordering for this position: blank
        renderMiniPage(context, slots[i].rect, m_ordering[static_cast<size_t>(entry)], slots[i].upsideDown);
    }
    if ((m_flags & kFooterLine) != 0)
        IPrintDrawer::PrintCopyright(context, tRect<int>(0, 0, width, h), 0);
    if (sheet == 0 && (m_flags & kStaples) != 0) {
        tRect<int> margins;
        tRect<int> minimum;
        job.GetMargins(margins);
        job.GetMinMargins(minimum);
        // Leaves 360 twips free above and below: a height of 12240 gives a length of 11520, with
        // staples starting at 360, 5904 and 11448 and the last ending at 11880.
        IPrintDrawer::PrintStaples(job, context, -(margins.left - minimum.left) / 2, kStapleInset,
                                   height - 2 * kStapleInset, 3, 0);
    }
}

tRect<int> NUpPrintHandler::DrawnRect(const tRect<int>& rect, int imageWidth, int imageHeight,
                                      bool upsideDown) const {
    const int rw = rect.Width();
    const int rh = rect.Height();
    int drawnWidth = rw;
    int drawnHeight = rh;
    const bool fit = (m_flags & kFit) != 0;
    if (fit) {
        // An image or a slot without area has nothing to fit (its scale would be 0/0 or infinite).
        if (imageWidth <= 0 || imageHeight <= 0 || rw <= 0 || rh <= 0)
            return tRect<int>();
        // The larger ratio decides, so neither side overflows the slot: 800 by 600 in 400 by 400
        // gives max(2, 1.5) = 2 and draws 400 by 300. A scale below 1 enlarges a small image.
        const float scale = std::max(static_cast<float>(imageWidth) / static_cast<float>(rw),
                                     static_cast<float>(imageHeight) / static_cast<float>(rh));
        drawnWidth = static_cast<int>(static_cast<float>(imageWidth) / scale);
        drawnHeight = static_cast<int>(static_cast<float>(imageHeight) / scale);
    }
    int x = rect.left;
    int y = rect.top;
    // An upside-down image is anchored to the bottom edge, and centring below then moves it up
    // instead of down. In the 400 by 400 example y is top + 100 - 50, the same top + 50 as for an
    // upright image.
    if (upsideDown && fit)
        y = rect.bottom - drawnHeight;
    if (fit && (m_flags & kCentre) != 0) {
        x += (rw - drawnWidth) / 2;
        y += upsideDown ? -((rh - drawnHeight) / 2) : (rh - drawnHeight) / 2;
    }
    return tRect<int>(x, y, x + drawnWidth, y + drawnHeight);
}

void NUpPrintHandler::renderMiniPage(uintptr_t context, const tRect<int>& rect, int miniPage,
                                     bool upsideDown) {
    // Catches the filler indices that round the ordering up to whole sheets.
    if (miniPage >= getNumMiniPages())
        return;
    const int image = getImageIndex(miniPage);
    if (image == -1)
        return;
    int width = 0;
    int height = 0;
    getImgDims(image, width, height);
    const tRect<int> drawn = DrawnRect(rect, width, height, upsideDown);
    // Only fitting turns a missing size into an empty rectangle; without kFit the image takes the
    // whole slot and is passed on even at size 0 by 0.
    if ((m_flags & kFit) != 0 && drawn.IsEmpty())
        return;
    // The source starts at the image's far corner with negative extents, so both axes run
    // backwards, which is a half turn: 800 by 600 is passed as origin (800, 600) and size (-800,
    // -600).
    if (upsideDown)
        stretchBlt(image, context, drawn.left, drawn.top, drawn.Width(), drawn.Height(), width, height,
                   -width, -height);
    else
        stretchBlt(image, context, drawn.left, drawn.top, drawn.Width(), drawn.Height(), 0, 0, width, height);
    if ((m_flags & kBorder) != 0)
        IPrintDrawer::DrawBorder(context, drawn, IRGB(0xFF000000u), 0);
    if ((m_flags & kPageNumber) != 0)
        IPrintDrawer::PrintPageNumber(context, miniPage + 1, drawn);
}
