// IPrinter: the printer settings object: paper size, orientation, margins and page range (lengths in
// thousandths of an inch), and the drawing context print jobs draw on. On Linux the printer is a PDF writer:
// its context (IPrinterDC) writes each job to a PDF file, there are no dialogs, and its default settings come
// from the configuration ("Print"/"PaperSize": "letter", the default, or "a4").
#pragma once

#include <memory>

#include "AppFramework/GRAPHICS/System/IPrinterDC.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class AConfigFile;

class IPrinter {
public:
    // Paper sizes of SetDefaultSettings, thousandths of an inch.
    static constexpr int kLetterWidth = 8500;
    static constexpr int kLetterHeight = 11000;
    static constexpr int kA4Width = 8268;
    static constexpr int kA4Height = 11693;
    static constexpr int kDefaultMargin = 500;
    static constexpr int kDefaultMinMargin = 250;

    IPrinter() = default;
    virtual ~IPrinter();
    IPrinter(const IPrinter&) = delete;
    IPrinter& operator=(const IPrinter&) = delete;

    // (width, height), exchanged in landscape.
    void GetPaperSize(tPoint<int>& size) const {
        size =
            m_landscape ? tPoint<int>(m_paperHeight, m_paperWidth) : tPoint<int>(m_paperWidth, m_paperHeight);
    }
    void SetLandscapeMode(bool landscape) {
        m_landscape = landscape;
        m_settingsChanged = true;
    }
    void SetPagePrintRange(int first, int last) {
        m_firstPage = first;
        m_lastPage = last;
        m_settingsChanged = true;
    }
    void GetMargin(tRect<int>& margin) const { margin = m_margin; }
    void GetMinMargin(tRect<int>& margin) const { margin = m_minMargin; }
    // The PDF writer the printer's jobs draw on, made on first use and owned by the printer.
    IPrinterDC* GetPrinterDC();
    // There is no dialog: the current settings are confirmed at once.
    bool ShowPageSetupDlg(unsigned) { return true; }
    // The paper named by "Print"/"PaperSize" of the installed configuration ("letter" when absent or not
    // known), margins of 500 and minimum margins of 250 on every side. Orientation and print range stay.
    void SetDefaultSettings(unsigned long);

    bool SettingsChanged() const noexcept { return m_settingsChanged; }
    bool IsLandscape() const noexcept { return m_landscape; }
    int GetFirstPage() const noexcept { return m_firstPage; }
    int GetLastPage() const noexcept { return m_lastPage; }

    // The configuration SetDefaultSettings reads (not owned; the running system installs its chain at
    // start-up); null reads nothing, so the defaults hold.
    static void SetConfig(const AConfigFile* config);

protected:
    bool m_settingsChanged = true;
    bool m_landscape = false;
    int m_paperWidth = 0;
    int m_paperHeight = 0;
    int m_firstPage = 1;
    int m_lastPage = 1;
    tRect<int> m_margin;
    tRect<int> m_minMargin;
    std::unique_ptr<IPrinterDC> m_dc;
};
