// IPrinterDC: the printer's drawing context on Linux: it writes one PDF file per document in the "Prints"
// folder of the data directory. A document's file is named after the document ("<name>-<n>.pdf", the name cut
// to letters and digits of any script, space, '-' and '_', in UTF-8, at most 64 bytes of whole characters,
// "Print" when nothing is left, and n the first number free), so that a name from a script can never lead
// outside the folder. The pages are written
// to a temporary file in the same folder, which becomes the named file only when every byte was written; a
// failed or empty document leaves no file behind. The outcome, with the path, is logged.
// Pages are drawn in twips: each page's context starts scaled by 1/20 (twips to points) with its origin at
// the given point of the sheet (the printable area's top-left corner), y down. The context handed out is the
// address of a Platform::PdfPage as an unsigned integer, valid until EndPage.
#pragma once

#include <cstdint>
#include <memory>

#include "Utils/Text/QXString.h"

namespace Platform {
class PdfDocument;
}

class IPrinterDC {
public:
    static constexpr size_t kMaxNameLength = 64;

    IPrinterDC();
    // Abandons an open document (its temporary file is removed).
    ~IPrinterDC();
    IPrinterDC(const IPrinterDC&) = delete;
    IPrinterDC& operator=(const IPrinterDC&) = delete;

    // Opens a document named `name`, abandoning one still open. False, logged, when the folder or the
    // temporary file cannot be made.
    bool StartDoc(const QXString<char>& name);
    // Starts a sheet of `width` × `height` twips whose context origin lies at (`originX`, `originY`) twips;
    // 0 when no document is open or the page cannot be started (the document is then spoiled).
    uintptr_t StartPage(int width, int height, int originX, int originY);
    bool EndPage();
    // Finishes the document and gives it its name. False, logged, with no file left, when it has no page or
    // any write failed.
    bool EndDoc();
    // Abandons the open document.
    void AbortDoc();
    bool IsDocOpen() const noexcept { return m_document != nullptr; }
    // The path of the last document written (empty before the first).
    const QXString<char>& GetLastPath() const noexcept { return m_lastPath; }

    // The part of a file name taken from a document's name (see above).
    static QXString<char> FileStem(const QXString<char>& name);
    // "<data directory>/Prints".
    static QXString<char> PrintsFolder();

private:
    void removeTemporary();

    std::unique_ptr<Platform::PdfDocument> m_document;
    QXString<char> m_folder;
    QXString<char> m_stem;
    QXString<char> m_tempPath;
    QXString<char> m_lastPath;
    int m_fd = -1;
};
