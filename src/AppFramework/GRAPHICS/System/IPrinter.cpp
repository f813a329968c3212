/*
 * Supplies the printer's default paper and margins from a process-wide configuration pointer and
 * creates its PDF context on demand.
 */
#include "AppFramework/GRAPHICS/System/IPrinter.h"

#include <atomic>
#include <strings.h>

#include "Utils/Config/AConfigFile.h"

namespace {

std::atomic<const AConfigFile*> s_printConfig{nullptr};

} // namespace

IPrinter::~IPrinter() = default;

void IPrinter::SetConfig(const AConfigFile* config) {
    // The release store pairs with the acquire load in SetDefaultSettings, so a reader that sees
    // the pointer also sees the configuration as it was filled before.
    s_printConfig.store(config, std::memory_order_release);
}

IPrinterDC* IPrinter::GetPrinterDC() {
    if (m_dc == nullptr)
        m_dc = std::make_unique<IPrinterDC>();
    return m_dc.get();
}

void IPrinter::SetDefaultSettings(unsigned long) {
    bool a4 = false;
    if (const AConfigFile* config = s_printConfig.load(std::memory_order_acquire)) {
        QXString<char> paper = config->findValue("Print", "PaperSize", IVariant("letter"), false).toString();
        // Case does not matter, so "A4" gives 8268 x 11693 as well.
        a4 = strcasecmp(paper.c_str(), "a4") == 0;
    }
    m_paperWidth = a4 ? kA4Width : kLetterWidth;
    m_paperHeight = a4 ? kA4Height : kLetterHeight;
    m_margin = tRect<int>(kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin);
    m_minMargin = tRect<int>(kDefaultMinMargin, kDefaultMinMargin, kDefaultMinMargin, kDefaultMinMargin);
    m_settingsChanged = true;
}
