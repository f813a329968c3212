// IPrinter: the printer settings object: paper size, orientation, margins and page range. It offers no
// platform printing of its own (printing goes through the print manager).
#pragma once

#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class IPrinter {
public:
    IPrinter() = default;
    virtual ~IPrinter() = default;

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
    void* GetPrinterDC() { return nullptr; }
    bool ShowPageSetupDlg(unsigned) { return true; }
    void SetDefaultSettings(unsigned long) {}

    bool SettingsChanged() const noexcept { return m_settingsChanged; }
    bool IsLandscape() const noexcept { return m_landscape; }
    int GetFirstPage() const noexcept { return m_firstPage; }
    int GetLastPage() const noexcept { return m_lastPage; }

protected:
    bool m_settingsChanged = true;
    bool m_landscape = false;
    int m_paperWidth = 0;
    int m_paperHeight = 0;
    int m_firstPage = 1;
    int m_lastPage = 1;
    tRect<int> m_margin;
    tRect<int> m_minMargin;
};
