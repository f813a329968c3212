/*
 * Writes a print job into a hidden temporary file and gives it its final, numbered name once the
 * PDF is complete. A job runs StartDoc, then StartPage and EndPage for its pages, then EndDoc;
 * AbortDoc drops it at any point. The open descriptor, the temporary path and the document form
 * the state of the running job, and both ways out clear them. A job that fails or is abandoned
 * therefore leaves no visible PDF.
 */
#include "AppFramework/GRAPHICS/System/IPrinterDC.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/PdfDocument.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/Utf8.h"

namespace {

constexpr int kMaxFileNumber = 100000;
// A twip is a twentieth of a point: a page 12240 twips wide is 612 points, or 8.5 inches.
constexpr double kTwipsPerPoint = 20.0;

// Slash and dot are not in the list, so a job name cannot lead into another folder or add an
// extension.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

// Characters beyond ASCII that a name keeps: the letters and digits of other scripts, as far as their code
// tells without a locale. Latin-1's signs, general punctuation and symbols, CJK punctuation, surrogates and
// private use, variation selectors, the byte-order mark, specials and tags are left out.
bool isOtherNameCharacter(char32_t c) {
    return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x2BFF) &&
           !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xD800 && c <= 0xF8FF) && !(c >= 0xFE00 && c <= 0xFE0F) &&
           c != 0xFEFF && c < 0xFFF0 && !(c >= 0xE0000 && c <= 0x10FFFF);
}

// Makes `folder` (mode 0700) unless it already is a folder.
bool ensureFolder(const QXString<char>& folder) {
    if (mkdir(folder.c_str(), 0700) == 0)
        return true;
    // Saved at once, because stat may overwrite errno.
    int error = errno;
    struct stat info {};
    if (error == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    // StartDoc reports errno, so something other than a folder under this name is given as ENOTDIR
    // rather than "file exists".
    errno = error == EEXIST ? ENOTDIR : error;
    return false;
}

// Renames `from` to `to` unless `to` exists (EEXIST then).
bool renameNoReplace(const QXString<char>& from, const QXString<char>& to) {
    // RENAME_NOREPLACE makes the check and the rename one step, so two processes printing at once
    // cannot overwrite each other's file.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link claims the name just as exclusively.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    // After link both names refer to the same file; removing the old one completes the rename.
    unlink(from.c_str());
    return true;
}

} // namespace

IPrinterDC::IPrinterDC() = default;

IPrinterDC::~IPrinterDC() {
    AbortDoc();
}

// Drops what a file name should not hold: "Hand #12: A/K" becomes "Hand 12 AK". A name with
// nothing left becomes "Print".
QXString<char> IPrinterDC::FileStem(const QXString<char>& name) {
    // The name's characters (UTF-8, or the older single-byte form), those kept written back as UTF-8.
    QXString<wchar_t> characters;
    WidenString(characters, name);
    QXString<char> stem;
    QXString<char> piece;
    for (wchar_t c : characters) {
        piece.clear();
        const auto code = static_cast<char32_t>(c);
        const bool kept = code < 0x80 ? isNameCharacter(char(code))
                                      : (isOtherNameCharacter(code) && utf8::encode(code, piece));
        if (!kept)
            continue;
        if (piece.empty())
            piece.push_back(char(code));
        // The limit counts bytes, and the test comes before the append, so a multi-byte character
        // that does not fit is left out whole instead of being cut.
        if (stem.size() + piece.size() > kMaxNameLength)
            break;
        stem += piece;
    }
    if (stem.empty())
        stem = "Print";
    return stem;
}

QXString<char> IPrinterDC::PrintsFolder() {
    QXString<char> dataDir;
    OS_GetSystemAppDataDir(dataDir);
    // "/data//" becomes "/data", so a single slash precedes "Prints"; the size test keeps a lone
    // "/" from becoming empty.
    while (dataDir.size() > 1 && dataDir.back() == '/')
        dataDir.pop_back();
    return dataDir + "/Prints";
}

// Both members are reset, so a second call does nothing and cannot close a descriptor number that
// has since been reused.
void IPrinterDC::removeTemporary() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (!m_tempPath.empty())
        unlink(m_tempPath.c_str());
    m_tempPath.clear();
}

// The document writes through m_fd, so it is destroyed before the descriptor is closed. After a
// successful EndDoc there is nothing left to remove, and the finished PDF stays.
void IPrinterDC::AbortDoc() {
    m_document.reset();
    removeTemporary();
}

// A job still running is discarded first.
bool IPrinterDC::StartDoc(const QXString<char>& name) {
    AbortDoc();
    m_folder = PrintsFolder();
    m_stem = FileStem(name);
    if (!ensureFolder(m_folder)) {
        int error = errno;
        QX_LOG(AppLog::kError, "Print", "IPrinterDC", "StartDoc",
               "Cannot make the folder " << m_folder << ": " << strerror(error));
        return false;
    }
    // The temporary file lies in the target folder because neither a rename nor a hard link can
    // cross file systems. The leading dot hides it from plain listings.
    QXString<char> pattern = m_folder + "/." + m_stem + ".XXXXXX";
    // mkostemp replaces the X characters in place, so pattern then holds the real path. O_CLOEXEC
    // keeps the descriptor from programs this process starts.
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        int error = errno;
        QX_LOG(AppLog::kError, "Print", "IPrinterDC", "StartDoc",
               "Cannot make a file in " << m_folder << ": " << strerror(error));
        return false;
    }
    m_tempPath = pattern;
    m_document = Platform::PdfDocument::Create(m_fd, name);
    if (m_document == nullptr) {
        int error = errno;
        QX_LOG(AppLog::kError, "Print", "IPrinterDC", "StartDoc",
               "Cannot start a PDF document: " << strerror(error));
        removeTemporary();
        return false;
    }
    return true;
}

// Takes twips and returns the page as an integer handle, or 0 on failure. The page belongs to the
// document, so the handle must not outlive it.
uintptr_t IPrinterDC::StartPage(int width, int height, int originX, int originY) {
    if (m_document == nullptr)
        return 0;
    if (!m_document->BeginPage(width / kTwipsPerPoint, height / kTwipsPerPoint))
        return 0;
    // Translate comes before Scale, while the unit is still the point: an originX of 360 twips
    // moves by 18 points. After the scaling the same call would move by just 0.9.
    Platform::PdfPage* page = m_document->Page();
    // The context of the page starts in twips, origin at the printable area's top-left corner, y down, with
    // the thinnest line a page context starts with (1 unit).
    if (!page->Translate(originX / kTwipsPerPoint, originY / kTwipsPerPoint) ||
        !page->Scale(1.0 / kTwipsPerPoint, 1.0 / kTwipsPerPoint) || !page->SetLineWidth(1.0))
        return 0;
    return reinterpret_cast<uintptr_t>(page);
}

bool IPrinterDC::EndPage() {
    return m_document != nullptr && m_document->EndPage();
}

bool IPrinterDC::EndDoc() {
    if (m_document == nullptr)
        return false;
    // No page was finished and none is open, so the job is dropped instead of leaving an empty
    // PDF.
    if (m_document->PageCount() == 0 && m_document->Page() == nullptr) {
        QX_LOG(AppLog::kWarning, "Print", "IPrinterDC", "EndDoc",
               "Nothing was printed for " << m_stem << "; no file written");
        AbortDoc();
        return false;
    }
    bool written = m_document->Finish();
    // Read now, since the document is destroyed before the error is logged.
    int error = m_document->Error();
    // The data is flushed to disk before the file gets its visible name.
    if (written && fsync(m_fd) != 0) {
        written = false;
        error = errno;
    }
    m_document.reset();
    if (!written) {
        QX_LOG(AppLog::kError, "Print", "IPrinterDC", "EndDoc",
               "Cannot write the PDF of " << m_stem << " in " << m_folder << ": " << strerror(error));
        removeTemporary();
        return false;
    }
    close(m_fd);
    m_fd = -1;
    // Taken numbers are skipped: with Print-1.pdf and Print-2.pdf present, the job becomes
    // Print-3.pdf.
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        QXString<char> path = m_folder + "/" + m_stem + "-" + QXString<char>(std::to_string(n)) + ".pdf";
        if (renameNoReplace(m_tempPath, path)) {
            m_tempPath.clear();
            m_lastPath = path;
            QX_LOG(AppLog::kInfo, "Print", "IPrinterDC", "EndDoc", "Printed to " << path);
            return true;
        }
        // EEXIST alone means "try the next number"; another error ends the job and removes the
        // temporary file.
        if (errno != EEXIST) {
            error = errno;
            QX_LOG(AppLog::kError, "Print", "IPrinterDC", "EndDoc",
                   "Cannot name the PDF " << path << ": " << strerror(error));
            removeTemporary();
            return false;
        }
    }
    QX_LOG(AppLog::kError, "Print", "IPrinterDC", "EndDoc",
           "No free file name for " << m_stem << " in " << m_folder);
    removeTemporary();
    return false;
}
