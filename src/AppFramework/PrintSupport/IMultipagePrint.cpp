/*
 * Runs a print handler's pages either to a printer context or into an on-screen preview. Both
 * paths initialize on demand, bracket the pages with OnBeginRender and OnEndRender, and set up the
 * coordinates before each RenderPage. Paper and margins come from the printer settings and are
 * kept in twips; the preview size and frames are worked out from them at the preview resolution.
 */
#include "AppFramework/PrintSupport/IMultipagePrint.h"

#include <algorithm>
#include <climits>

#include "AppFramework/GRAPHICS/System/IPrinterDC.h"
#include "AppFramework/PrintSupport/IPrintDrawer.h"
#include "Utils/Log/AppLog.h"

namespace {

constexpr int kPreviewGap = 16;

// The preview sums are done in 64 bits and limited here, so huge page counts or paper sizes end at
// the int range rather than overflowing.
int clampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

// The handler must not be null: it is used at once, and later calls use it without a test.
IMultipagePrint::IMultipagePrint(IPrintJobHandler* handler) : m_handler(handler) {
    m_handler->SetOwner(this);
}

IMultipagePrint::~IMultipagePrint() = default;

bool IMultipagePrint::ShowPrintDlg() {
    if (!m_initialized)
        Initialize(0, 0);
    return StartPrintJob(m_printer.GetPrinterDC(), m_handler->GetName());
}

bool IMultipagePrint::ShowPageSetupDlg() {
    return RefreshPaper();
}

bool IMultipagePrint::Initialize(unsigned, unsigned) {
    m_initialized = true;
    // Defaults go first so that the page range and landscape mode are set on top of them.
    // RefreshPaper comes last because it reads the paper size back from the printer settings.
    m_printer.SetDefaultSettings(0);
    m_printer.SetPagePrintRange(1, m_handler->GetPageCount());
    if (m_handler->UsesSpecialPrintOp(IPrintJobHandler::kSpecialPrintOpLandscape))
        m_printer.SetLandscapeMode(true);
    // Must be nonzero before RefreshPaper, which skips the preview size when the zoom is 0.
    if (m_zoom == 0)
        m_zoom = 100;
    return RefreshPaper();
}

bool IMultipagePrint::StartPrintJob() {
    if (!m_initialized)
        Initialize(0, 0);
    return StartPrintJob(m_printer.GetPrinterDC(), m_handler->GetName());
}

bool IMultipagePrint::StartPrintJob(IPrinterDC* context, const QXString<char>& name) {
    if (context == nullptr)
        return false;
    if (!m_initialized)
        Initialize(0, 0);
    if (!context->StartDoc(name))
        return false;
    if (!m_handler->OnBeginRender(*this))
        return context->EndDoc(); // no page: nothing is kept, and the answer is false
    const int pages = m_handler->GetPageCount();
    // Turns the 1-based page range into 0-based indexes within the document. A range of 2 to 9
    // over 5 pages gives 1 to 4; with no pages, last is -1 and the loop does not run.
    const int first = std::max(m_printer.GetFirstPage(), 1) - 1;
    const int last = std::min(m_printer.GetLastPage(), pages) - 1;
    const int width = m_paperWidth - m_marginLeft - m_marginRight;
    const int height = m_paperHeight - m_marginTop - m_marginBottom;
    // Starts at 0,0 because StartPage is given the left and top margins; the size is the paper
    // less its margins.
    const tRect<int> area(0, 0, width, height);
    bool printed = true;
    for (int page = first; page <= last && printed; ++page) {
        uintptr_t sheet = context->StartPage(m_paperWidth, m_paperHeight, m_marginLeft, m_marginTop);
        if (sheet == 0) {
            printed = false;
            break;
        }
        IPrintDrawer::SetupULCS(sheet, m_zoom, kTwipsPerInch);
        m_handler->RenderPage(*this, sheet, area, width, height, page);
        printed = context->EndPage();
    }
    // Also reached after a failed page, so each successful OnBeginRender gets its OnEndRender
    // before the document is ended.
    m_handler->OnEndRender(*this);
    if (!printed) {
        context->EndDoc(); // reports the write failure and removes what was written
        return false;
    }
    return context->EndDoc();
}

bool IMultipagePrint::RefreshPaper() {
    // The zoom is 0 while the paper settings are read and is then put back. A zoom that was 0
    // already stays so, and the preview size is not computed.
    const int zoom = m_zoom;
    m_zoom = 0;
    updatePaperSettings();
    if (zoom != 0) {
        m_zoom = zoom;
        calculateMaxWindowSize();
    }
    return true;
}

bool IMultipagePrint::SetZoom(int percent) {
    if (percent == m_zoom)
        return false;
    m_zoom = percent;
    calculateMaxWindowSize();
    return true;
}

void IMultipagePrint::GetMargins(tRect<int>& margins) const {
    margins = tRect<int>(FromTwips(m_marginLeft), FromTwips(m_marginTop), FromTwips(m_marginRight),
                         FromTwips(m_marginBottom));
}

void IMultipagePrint::GetMinMargins(tRect<int>& margins) const {
    margins = tRect<int>(FromTwips(m_minMarginLeft), FromTwips(m_minMarginTop), FromTwips(m_minMarginRight),
                         FromTwips(m_minMarginBottom));
}

// Takes printer units and stores twips. The preview size depends on the paper and not on the
// margins, so it is not recomputed.
void IMultipagePrint::SetMargins(const tRect<int>& margins) {
    m_marginLeft = ToTwips(margins.left);
    m_marginTop = ToTwips(margins.top);
    m_marginRight = ToTwips(margins.right);
    m_marginBottom = ToTwips(margins.bottom);
}

void IMultipagePrint::updatePaperSettings() {
    tPoint<int> paper;
    m_printer.GetPaperSize(paper);
    m_paperWidth = ToTwips(paper.x);
    m_paperHeight = ToTwips(paper.y);
    tRect<int> margins;
    m_printer.GetMargin(margins);
    SetMargins(margins);
    tRect<int> minimum;
    m_printer.GetMinMargin(minimum);
    // The left value decides for all four: when it is 0, the minimum margins held so far stay.
    if (minimum.left != 0) {
        m_minMarginLeft = ToTwips(minimum.left);
        m_minMarginTop = ToTwips(minimum.top);
        m_minMarginRight = ToTwips(minimum.right);
        m_minMarginBottom = ToTwips(minimum.bottom);
    }
    QX_LOG(AppLog::kDebug, "", "Kelvory", "updatePaperSettings",
           "\nszPaper=" << m_paperWidth << "," << m_paperHeight << "\nMinMargins=" << m_minMarginLeft << ","
                        << m_minMarginTop << "," << m_minMarginRight << "," << m_minMarginBottom << "\n");
}

void IMultipagePrint::calculateMaxWindowSize() {
    const int64_t pages = std::max(m_handler->GetPageCount(), 0);
    // A handler without columns shows its pages in one column (no division by zero).
    const int64_t columns = std::max(m_handler->GetNumPreviewCols(), 1);
    const int64_t resolution = m_previewResolution;
    // Each column takes one page width plus a gap, with one more gap at the edge. At a resolution
    // of 96, two columns of 12240 twips (8.5 inches) give 2 * (816 + 16) + 16 = 1680.
    m_previewWidth =
        clampToInt(columns * (resolution * m_paperWidth / kTwipsPerInch + kPreviewGap) + kPreviewGap);
    // Rounds up so that a partly filled last row counts: 5 pages in 2 columns need 3 rows.
    const int64_t rows = (pages + columns - 1) / columns;
    m_previewHeight =
        clampToInt(rows * (resolution * m_paperHeight / kTwipsPerInch + kPreviewGap) + kPreviewGap);
}

// Insets are in twips and move each edge inwards. With 12240-twip paper at 96, column 0 without
// insets spans 16 to 832 and column 1 spans 848 to 1664, which leaves the closing gap within the
// width of 1680. The literal 16 and kPreviewGap must change together, or the frames no longer fit
// the size from calculateMaxWindowSize.
tRect<int> IMultipagePrint::PreviewFrame(int column, int row, const tRect<int>& insets) const {
    const int64_t r = m_previewResolution;
    const int64_t c = column;
    const int64_t k = row;
    const int64_t w = m_paperWidth;
    const int64_t h = m_paperHeight;
    return tRect<int>(clampToInt(16 * c + (c * w + insets.left) * r / kTwipsPerInch + kPreviewGap),
                      clampToInt(16 * k + (k * h + insets.top) * r / kTwipsPerInch + kPreviewGap),
                      clampToInt(16 * c + ((c + 1) * w - insets.right) * r / kTwipsPerInch + kPreviewGap),
                      clampToInt(16 * k + ((k + 1) * h - insets.bottom) * r / kTwipsPerInch + kPreviewGap));
}

void IMultipagePrint::DrawPaper(uintptr_t context, const tRect<int>&, int column, int row) {
    // The three frames go from the outside in: whole sheet, area inside the minimum margins, area
    // inside the set margins. Each is drawn over the one before, so their order matters.
    const tRect<int> sheet = PreviewFrame(column, row, tRect<int>());
    IPrintDrawer::DrawFrame(context, sheet.left, sheet.top, sheet.right, sheet.bottom, IRGB(0xFF000000u),
                            IRGB(0xFFE0E0E0u), true);
    const tRect<int> printable = PreviewFrame(column, row, GetMinMarginTwips());
    IPrintDrawer::DrawFrame(context, printable.left, printable.top, printable.right, printable.bottom,
                            IRGB(0xFFF0F0F0u), IRGB(0xFFF0F0F0u), false);
    const tRect<int> margins = PreviewFrame(column, row, GetMarginTwips());
    IPrintDrawer::DrawFrame(context, margins.left, margins.top, margins.right, margins.bottom,
                            IRGB(0xFFFFFFFFu), IRGB(0xFFFFFFFFu), false);
}

void IMultipagePrint::DrawDocument(uintptr_t context, const tRect<int>& rect) {
    if (!m_initialized)
        Initialize(0, 0);
    if (!m_handler->OnBeginRender(*this))
        return;
    const int pages = m_handler->GetPageCount();
    const int columns = std::max(m_handler->GetNumPreviewCols(), 1);
    // Draws every page, whatever print range is set. Pages fill rows from the left: with 3
    // columns, page index 4 lands in column 1, row 1.
    for (int page = 0; page < pages; ++page) {
        DrawPaper(context, rect, page % columns, page / columns);
        // Set up again for each page, after DrawPaper has placed its frames and before the handler
        // renders.
        IPrintDrawer::SetupULCS(context, m_zoom, kTwipsPerInch);
        m_handler->RenderPage(*this, context, rect, m_paperWidth - m_marginLeft - m_marginRight,
                              m_paperHeight - m_marginTop - m_marginBottom, page);
    }
    m_handler->OnEndRender(*this);
}
