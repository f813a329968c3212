// IMultipagePrint: one print job: the printer settings, the paper and margins in twips (1440 per inch), the
// zoom and the preview size, and the page loops: DrawDocument draws every page of the handler onto one
// context (a preview), StartPrintJob prints the pages of the print range to the printer's PDF writer, one
// sheet per page. The job owns its handler.
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/GRAPHICS/System/IPrinter.h"
#include "AppFramework/PrintSupport/IPrintJobHandler.h"
#include "AppFramework/Utils/tRect.h"

class IPrinterDC;

class IMultipagePrint {
public:
    static constexpr int kTwipsPerInch = 1440;

    // Takes the handler (it may not be null) and becomes its owner.
    explicit IMultipagePrint(IPrintJobHandler* handler);
    virtual ~IMultipagePrint();
    IMultipagePrint(const IMultipagePrint&) = delete;
    IMultipagePrint& operator=(const IMultipagePrint&) = delete;

    // There is no dialog: initialises when needed and prints at once.
    virtual bool ShowPrintDlg();
    virtual bool ShowPageSetupDlg();
    // Default settings, print range 1 to the page count, landscape when the handler asks, zoom 100 when 0,
    // then RefreshPaper.
    virtual bool Initialize(unsigned, unsigned);
    // Prints the print range to `context` as one document named `name`: one sheet per page, each set up
    // (SetupULCS) and drawn by the handler. False, with no file left, when the document cannot be written or
    // has no page.
    virtual bool StartPrintJob(IPrinterDC* context, const QXString<char>& name);
    virtual bool RefreshPaper();
    // One sheet of the preview: three frames.
    virtual void DrawPaper(uintptr_t context, const tRect<int>& rect, int column, int row);
    // Every page of the handler onto `context`.
    virtual void DrawDocument(uintptr_t context, const tRect<int>& rect);
    virtual void calculateMaxWindowSize();
    virtual void updatePaperSettings();

    // Initialises when needed, then prints to the printer's context under the handler's name.
    bool StartPrintJob();
    void SetLandscape(bool landscape) { m_printer.SetLandscapeMode(landscape); }
    // False when unchanged; else stores the zoom and recomputes the preview size.
    bool SetZoom(int percent);
    int GetZoom() const noexcept { return m_zoom; }
    // In thousandths of an inch.
    void GetMargins(tRect<int>& margins) const;
    void GetMinMargins(tRect<int>& margins) const;
    void SetMargins(const tRect<int>& margins);

    // The corners of a preview frame of the sheet at (`column`, `row`) with the insets `insets` (twips).
    tRect<int> PreviewFrame(int column, int row, const tRect<int>& insets) const;

    IPrinter& GetPrinter() noexcept { return m_printer; }
    IPrintJobHandler* GetHandler() const noexcept { return m_handler.get(); }
    bool IsInitialized() const noexcept { return m_initialized; }
    int GetPaperWidth() const noexcept { return m_paperWidth; }
    int GetPaperHeight() const noexcept { return m_paperHeight; }
    // Margins and minimum margins in twips (left, top, right, bottom).
    tRect<int> GetMarginTwips() const {
        return tRect<int>(m_marginLeft, m_marginTop, m_marginRight, m_marginBottom);
    }
    tRect<int> GetMinMarginTwips() const {
        return tRect<int>(m_minMarginLeft, m_minMarginTop, m_minMarginRight, m_minMarginBottom);
    }
    int GetPreviewResolution() const noexcept { return m_previewResolution; }
    void SetPreviewResolution(int pixelsPerInch) noexcept { m_previewResolution = pixelsPerInch; }
    int GetPreviewWidth() const noexcept { return m_previewWidth; }
    int GetPreviewHeight() const noexcept { return m_previewHeight; }

    // Thousandths of an inch to twips and back (integer, truncating).
    static int ToTwips(int thousandths) { return static_cast<int>(int64_t(thousandths) * 1440 / 1000); }
    static int FromTwips(int twips) { return static_cast<int>(int64_t(twips) * 1000 / 1440); }

protected:
    IPrinter m_printer;
    std::unique_ptr<IPrintJobHandler> m_handler;
    bool m_initialized = false;
    int m_paperWidth = 0;
    int m_paperHeight = 0;
    int m_marginLeft = 0;
    int m_marginTop = 0;
    int m_marginRight = 0;
    int m_marginBottom = 0;
    int m_minMarginLeft = 0;
    int m_minMarginTop = 0;
    int m_minMarginRight = 0;
    int m_minMarginBottom = 0;
    int m_zoom = 0;
    int m_previewResolution = 100;
    int m_previewWidth = 0;
    int m_previewHeight = 0;
};
