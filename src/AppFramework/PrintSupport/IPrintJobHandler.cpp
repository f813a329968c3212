/*
 * Default rendering steps for handlers that override nothing; the start check goes through the
 * virtual GetPageCount, so a subclass changes it merely by reporting another count.
 */
#include "AppFramework/PrintSupport/IPrintJobHandler.h"

#include "AppFramework/PrintSupport/IPrintDrawer.h"

IPrintJobHandler::IPrintJobHandler(const QXString<char>& name) : m_name(name) {}

IPrintJobHandler::~IPrintJobHandler() = default;

bool IPrintJobHandler::OnBeginRender(IMultipagePrint&) {
    return GetPageCount() > 0;
}

void IPrintJobHandler::RenderPage(IMultipagePrint&, uintptr_t context, const tRect<int>& rect, int width,
                                  int height, int page) {
    IPrintDrawer::DrawTestPage(context, rect, width, height, 1440, page);
}
