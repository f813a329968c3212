#include "AppFramework/PrintSupport/IPrintDrawer.h"

#include "Platform/PdfDocument.h"

namespace {

Platform::PdfPage* pageOf(uintptr_t context) {
    return reinterpret_cast<Platform::PdfPage*>(context);
}

// Rectangle coordinates pass through single precision on their way to the context, as on every platform.
double coordinate(int value) {
    return static_cast<double>(static_cast<float>(value));
}

} // namespace

void IPrintDrawer::SetupULCS(uintptr_t, int, int) {
    // The sheet's context starts with the origin at the printable area's upper-left corner and y downwards
    // (IPrinterDC::StartPage), which is what this set-up establishes: a context whose origin is the sheet's
    // lower-left corner would be moved and flipped here, this one already has the wanted system.
}

tRect<int> IPrintDrawer::BorderStroke(const tRect<int>& rect) {
    return tRect<int>(rect.left + kBorderWidth, rect.top + kBorderWidth, rect.right - kBorderWidth,
                      rect.bottom - kBorderWidth);
}

void IPrintDrawer::DrawBorder(uintptr_t context, const tRect<int>& rect, const IRGB&, int) {
    Platform::PdfPage* page = pageOf(context);
    if (page == nullptr)
        return;
    tRect<int> stroke = BorderStroke(rect);
    page->SetDash(nullptr, 0, 0.0);
    page->SetLineWidth(kBorderWidth);
    page->Rectangle(coordinate(stroke.left), coordinate(stroke.top), coordinate(stroke.Width()),
                    coordinate(stroke.Height()));
    page->Stroke();
}

void IPrintDrawer::DrawFoldLine(uintptr_t context, const tRect<int>& line, const IRGB&, int) {
    Platform::PdfPage* page = pageOf(context);
    if (page == nullptr)
        return;
    static constexpr double kDashes[] = {kFoldDashOn, kFoldDashOff};
    page->SetRoundCapsAndJoins();
    page->SetDash(kDashes, 2, 0.0);
    page->MoveTo(coordinate(line.left), coordinate(line.top));
    page->LineTo(coordinate(line.right), coordinate(line.bottom));
    page->Stroke();
    page->SetDash(nullptr, 0, 0.0);
}

std::vector<int64_t> IPrintDrawer::StapleTops(int y, int length, int count) {
    std::vector<int64_t> tops;
    if (count < 1)
        return tops;
    // One staple has no gap to spread; more share what the staples leave of the length.
    int64_t gap = count > 1 ? (int64_t(length) - int64_t(count) * kStapleLength) / (count - 1) : 0;
    int64_t top = y;
    for (int i = 0; i < count; ++i) {
        tops.push_back(top);
        top += gap + kStapleLength;
    }
    return tops;
}

void IPrintDrawer::PrintStaples(IMultipagePrint&, uintptr_t context, int x, int y, int length, int count,
                                int) {
    Platform::PdfPage* page = pageOf(context);
    if (page == nullptr || count < 1)
        return;
    page->SetDash(nullptr, 0, 0.0);
    page->SetLineWidth(kStapleWidth);
    for (int64_t top : StapleTops(y, length, count)) {
        page->MoveTo(coordinate(x), static_cast<float>(top));
        page->LineTo(coordinate(x), static_cast<float>(top + kStapleLength));
        page->Stroke();
    }
    page->SetLineWidth(1.0);
}

void IPrintDrawer::DrawFrame(uintptr_t, int, int, int, int, const IRGB&, const IRGB&, bool) {}

void IPrintDrawer::DrawTestPage(uintptr_t, const tRect<int>&, int, int, int, int) {}

void IPrintDrawer::PrintPageNumber(uintptr_t, int, const tRect<int>&) {}

void IPrintDrawer::PrintCopyright(uintptr_t, const tRect<int>&, int) {}
