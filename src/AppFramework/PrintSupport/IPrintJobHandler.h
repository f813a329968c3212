// IPrintJobHandler: the document side of a print job: how many pages it has, how many a preview shows side
// by side, whether it wants landscape paper, and how to draw one page. A job (IMultipagePrint) takes the
// handler, becomes its owner and deletes it. The base is a one-page document drawing the test page.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

class IMultipagePrint;

class IPrintJobHandler {
public:
    // Special operations a handler may ask for.
    enum tSpecialPrintOp : int32_t {
        kSpecialPrintOpLandscape = 0,
    };

    explicit IPrintJobHandler(const QXString<char>& name);
    virtual ~IPrintJobHandler();
    IPrintJobHandler(const IPrintJobHandler&) = delete;
    IPrintJobHandler& operator=(const IPrintJobHandler&) = delete;

    virtual int GetPageCount() { return 1; }
    // No abort dialog on this platform.
    virtual void* GetAbortDlg() { return nullptr; }
    virtual int GetNumPreviewCols() { return 1; }
    virtual bool UsesSpecialPrintOp(tSpecialPrintOp) { return false; }
    virtual void SetPageLayout(int) {}
    virtual int GetPageLayout() { return 0; }
    // Whether rendering goes on: only for a document of at least one page.
    virtual bool OnBeginRender(IMultipagePrint& job);
    virtual int StartPage(uintptr_t) { return 0; }
    // Draws page `page` (from 0) of `width` × `height` twips on the sheet's context.
    virtual void RenderPage(IMultipagePrint& job, uintptr_t context, const tRect<int>& rect, int width,
                            int height, int page);
    virtual int EndPage(uintptr_t) { return 0; }
    virtual void OnEndRender(IMultipagePrint&) {}

    IMultipagePrint* GetOwner() const noexcept { return m_owner; }
    void SetOwner(IMultipagePrint* owner) noexcept { m_owner = owner; }
    // The document name a job starts with.
    const QXString<char>& GetName() const noexcept { return m_name; }

private:
    IMultipagePrint* m_owner = nullptr;
    QXString<char> m_name;
};
