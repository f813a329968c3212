/*
 * Feeds a scene group's children to the N-up base as mini pages and widens the job's side margins
 * while it renders. The base derives the sheet count from the number of children, then asks for a
 * mini page's image index and that image's size. A successful OnBeginRender needs its OnEndRender
 * before the next one, or the widened margins would be saved as the originals.
 */
#include "AppFramework/PrintSupport/IPrintOrrindalBook.h"

#include <algorithm>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Visuals/ACanvasNodeSize.h"
#include "AppFramework/PrintSupport/IMultipagePrint.h"

IPrintOrrindalBook::IPrintOrrindalBook(const QXString<char>& name, MGroup* group)
    : NUpPrintHandler(name, kTwoPerLandscapeSheet, kBookFlags), m_group(group) {
    SetMarginBetweenMiniPages(kBookMarginBetween);
}

IPrintOrrindalBook::~IPrintOrrindalBook() = default;

QXString<char> IPrintOrrindalBook::GetDocumentName() {
    return "My Book";
}

int IPrintOrrindalBook::getNumMiniPages() {
    return m_group != nullptr ? std::max(m_group->GetNumChildren() - 1, 0) : 0;
}

int IPrintOrrindalBook::getNumImages() {
    return getNumMiniPages();
}

int IPrintOrrindalBook::getImageIndex(int miniPage) {
    // With five children, mini pages 0 to 3 give children 1 to 4; -1 makes the base leave the
    // place blank.
    return miniPage >= 0 && miniPage < getNumImages() ? miniPage + 1 : -1;
}

void IPrintOrrindalBook::getImgDims(int image, int& width, int& height) {
    width = 0;
    height = 0;
    if (m_group == nullptr)
        return;
    const ISceneGNode* child = m_group->GetNthChild(image);
    // The size stays 0 by 0 here, and as this book sets kFit, the base then skips the mini page,
    // frame included.
    if (child == nullptr || image < 0 || child->GetType() != ACanvasNodeSize::kCanvasNodeType)
        return;
    if (const auto* canvas = dynamic_cast<const ACanvasNodeSize*>(child))
        canvas->GetCanvasSize(width, height);
}

int IPrintOrrindalBook::stretchBlt(int, uintptr_t, int, int, int, int, int, int, int, int) {
    return 0;
}

bool IPrintOrrindalBook::OnBeginRender(IMultipagePrint& job) {
    if (!NUpPrintHandler::OnBeginRender(job))
        return false;
    m_extraMargin = kExtraSideMargin;
    job.GetMargins(m_savedMargins);
    tRect<int> widened = m_savedMargins;
    widened.left += m_extraMargin;
    widened.right += m_extraMargin;
    job.SetMargins(widened);
    m_marginsWidened = true;
    return true;
}

void IPrintOrrindalBook::OnEndRender(IMultipagePrint& job) {
    NUpPrintHandler::OnEndRender(job);
    // Only margins this booklet widened are put back.
    if (m_marginsWidened)
        job.SetMargins(m_savedMargins);
    m_marginsWidened = false;
}
