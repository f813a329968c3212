/*
 * Turns drawing calls into a PDF byte stream that Cairo hands to writeBytes, which sends it to the
 * caller's descriptor. Pages are drawn one at a time: BeginPage makes a Cairo context, the PdfPage
 * calls draw on it, EndPage emits it, and Finish writes what remains. Both classes share m_error:
 * the first write or Cairo failure is kept there, and ensureUsable refuses further work. A refused
 * argument sets errno alone, so the document can still be used after it.
 */
#include "Platform/PdfDocument.h"

#include <cerrno>
#include <cmath>

#include <unistd.h>

#include <cairo-pdf.h>
#include <cairo.h>

namespace Platform {

namespace {

constexpr double kMaxPageSide = 14400.0; // 200 inches, the largest page a PDF reader is required to accept

cairo_t* pdfContextOf(void* context) {
    return static_cast<cairo_t*>(context);
}
cairo_surface_t* pdfSurfaceOf(void* surface) {
    return static_cast<cairo_surface_t*>(surface);
}
bool allFinite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}
// Cairo's status carries no system error number, so callers prefer m_error, where writeBytes
// leaves the exact errno, and use this only when that is 0.
int errnoOfCairo(cairo_status_t status) {
    return status == CAIRO_STATUS_NO_MEMORY ? ENOMEM : EIO;
}

} // namespace

// ---- PdfPage

bool PdfPage::check() {
    // Cairo's drawing calls return nothing; a failure shows up in the context's status, which
    // stays set. Hence this check after each call.
    cairo_status_t status = cairo_status(pdfContextOf(m_context));
    if (status != CAIRO_STATUS_SUCCESS)
        return m_document.fail(m_document.m_error != 0 ? m_document.m_error : errnoOfCairo(status));
    return m_document.ensureUsable();
}

bool PdfPage::Translate(double x, double y) {
    if (!m_document.ensureUsable())
        return false;
    if (!allFinite(x, y)) {
        errno = EINVAL;
        return false;
    }
    cairo_translate(pdfContextOf(m_context), x, y);
    return check();
}

bool PdfPage::Scale(double sx, double sy) {
    if (!m_document.ensureUsable())
        return false;
    // Cairo would put the context into a lasting error state over a matrix that cannot be
    // inverted, so a zero factor is stopped here. Negative factors pass and mirror the drawing.
    if (!allFinite(sx, sy) || sx == 0.0 || sy == 0.0) {
        errno = EINVAL;
        return false;
    }
    cairo_scale(pdfContextOf(m_context), sx, sy);
    return check();
}

bool PdfPage::SetLineWidth(double width) {
    if (!m_document.ensureUsable())
        return false;
    if (!std::isfinite(width) || width < 0.0) {
        errno = EINVAL;
        return false;
    }
    cairo_set_line_width(pdfContextOf(m_context), width);
    return check();
}

bool PdfPage::SetDash(const double* dashes, int count, double phase) {
    if (!m_document.ensureUsable())
        return false;
    if (count < 0 || (count > 0 && dashes == nullptr) || !std::isfinite(phase)) {
        errno = EINVAL;
        return false;
    }
    // The lengths {0, 3} pass, while {0, 0} would be an error to Cairo. A count of 0 skips both
    // the loop and the test after it.
    bool anyLength = false;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(dashes[i]) || dashes[i] < 0.0) {
            errno = EINVAL;
            return false;
        }
        anyLength = anyLength || dashes[i] > 0.0;
    }
    if (count > 0 && !anyLength) {
        errno = EINVAL;
        return false;
    }
    cairo_set_dash(pdfContextOf(m_context), dashes, count, phase);
    return check();
}

bool PdfPage::SetRoundCapsAndJoins() {
    if (!m_document.ensureUsable())
        return false;
    cairo_set_line_cap(pdfContextOf(m_context), CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(pdfContextOf(m_context), CAIRO_LINE_JOIN_ROUND);
    return check();
}

bool PdfPage::MoveTo(double x, double y) {
    if (!m_document.ensureUsable())
        return false;
    if (!allFinite(x, y)) {
        errno = EINVAL;
        return false;
    }
    cairo_move_to(pdfContextOf(m_context), x, y);
    return check();
}

bool PdfPage::LineTo(double x, double y) {
    if (!m_document.ensureUsable())
        return false;
    if (!allFinite(x, y)) {
        errno = EINVAL;
        return false;
    }
    cairo_line_to(pdfContextOf(m_context), x, y);
    return check();
}

bool PdfPage::Rectangle(double x, double y, double width, double height) {
    if (!m_document.ensureUsable())
        return false;
    if (!allFinite(x, y) || !allFinite(width, height)) {
        errno = EINVAL;
        return false;
    }
    cairo_rectangle(pdfContextOf(m_context), x, y, width, height);
    return check();
}

bool PdfPage::Stroke() {
    if (!m_document.ensureUsable())
        return false;
    cairo_stroke(pdfContextOf(m_context));
    return check();
}

// ---- PdfDocument

int PdfDocument::writeBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* document = static_cast<PdfDocument*>(closure);
    // After a first failure nothing more is written, so no later bytes can follow a gap in the
    // file.
    if (document->m_error != 0)
        return CAIRO_STATUS_WRITE_ERROR;
    // One write may take only part of the data: if 600 of 1000 bytes go out, the next round sends
    // the remaining 400. An interrupted call is repeated with the same bytes.
    while (length > 0) {
        ssize_t written = ::write(document->m_fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            document->m_error = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        if (written == 0) {
            // A return of 0 sets no errno and makes no progress; treating it as EIO keeps the loop
            // from running forever.
            document->m_error = EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<PdfDocument> PdfDocument::Create(int fd, const std::string& title) {
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    std::unique_ptr<PdfDocument> document(new PdfDocument);
    // The descriptor must be in place before the surface exists, since Cairo may call the writer
    // from then on. The surface keeps the document's raw address, so the object must neither move
    // nor die before it.
    document->m_fd = fd;
    cairo_write_func_t write = [](void* closure, const unsigned char* data, unsigned int length) {
        return static_cast<cairo_status_t>(PdfDocument::writeBytes(closure, data, length));
    };
    // The size is replaced by each page's own before anything is drawn on it.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, document.get(), 612.0, 792.0);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        int error = errnoOfCairo(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        errno = error;
        return nullptr;
    }
    document->m_surface = surface;
    if (!title.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    return document;
}

PdfDocument::~PdfDocument() {
    // The context holds a reference to the surface, so it must go first for the destroy below to
    // release the surface. The unfinished page is not emitted.
    if (m_page != nullptr)
        cairo_destroy(pdfContextOf(m_page->m_context));
    m_page.reset();
    // Destroying an unfinished surface would finish it: the closure refuses those bytes.
    if (m_error == 0)
        m_error = ECANCELED;
    cairo_surface_destroy(pdfSurfaceOf(m_surface));
}

bool PdfDocument::fail(int error) {
    // After ENOSPC, a call of fail(EIO) leaves ENOSPC in both m_error and errno.
    if (m_error == 0)
        m_error = error;
    errno = m_error;
    return false;
}

bool PdfDocument::ensureUsable() {
    if (m_error != 0)
        return fail(m_error);
    // Unlike a refused argument, use after Finish is recorded in m_error.
    if (m_finished)
        return fail(EINVAL);
    cairo_status_t status = cairo_surface_status(pdfSurfaceOf(m_surface));
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(errnoOfCairo(status));
    return true;
}

bool PdfDocument::BeginPage(double width, double height) {
    if (m_page != nullptr && !EndPage())
        return false;
    if (!ensureUsable())
        return false;
    // By now the previous page has been ended and counted, so a refused size leaves no page open.
    // A NaN would slip through the comparisons, hence the finite test.
    if (!allFinite(width, height) || width < 1.0 || height < 1.0 || width > kMaxPageSide ||
        height > kMaxPageSide) {
        errno = EINVAL;
        return false;
    }
    // Cairo wants the size set before any drawing on the page, so the previous page has to be
    // ended before this.
    cairo_pdf_surface_set_size(pdfSurfaceOf(m_surface), width, height);
    cairo_t* context = cairo_create(pdfSurfaceOf(m_surface));
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        int error = errnoOfCairo(cairo_status(context));
        cairo_destroy(context);
        return fail(error);
    }
    cairo_set_source_rgb(context, 0.0, 0.0, 0.0);
    // PdfPage does not destroy its context; EndPage or the document's destructor does.
    m_page.reset(new PdfPage(*this, context));
    return ensureUsable();
}

bool PdfDocument::EndPage() {
    if (m_page == nullptr) {
        errno = EINVAL;
        return false;
    }
    // The pointer is taken out before the page object goes, because from here on this method must
    // destroy the context on each path. Pointers got from Page() are invalid afterwards.
    cairo_t* context = pdfContextOf(m_page->m_context);
    m_page.reset();
    if (!ensureUsable()) {
        cairo_destroy(context);
        return false;
    }
    cairo_show_page(context);
    // The status has to be read before the context is destroyed.
    cairo_status_t status = cairo_status(context);
    cairo_destroy(context);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(m_error != 0 ? m_error : errnoOfCairo(status));
    if (!ensureUsable())
        return false;
    ++m_pages;
    return true;
}

bool PdfDocument::Finish() {
    if (m_finished) {
        errno = EINVAL;
        return false;
    }
    // This comes before m_finished is set, since ensureUsable would otherwise refuse to end the
    // page.
    bool pageEnded = m_page == nullptr || EndPage();
    if (m_error == 0)
        cairo_surface_finish(pdfSurfaceOf(m_surface));
    // Set even after a failure, so a second Finish gets EINVAL and the surface is not finished
    // twice.
    m_finished = true;
    // Finishing the surface calls writeBytes for the last bytes, so the error is looked at again.
    if (m_error != 0)
        return fail(m_error);
    cairo_status_t status = cairo_surface_status(pdfSurfaceOf(m_surface));
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(errnoOfCairo(status));
    return pageEnded;
}

} // namespace Platform
