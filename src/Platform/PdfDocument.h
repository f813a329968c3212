// Platform::PdfDocument: a PDF document written through Cairo's PDF surface to a file descriptor, page by
// page, the drawing context of the printer. Platform::PdfPage is the page being drawn: lengths in the page's
// user units (points at first: origin at the top-left corner, y down), with translate, scale, line width,
// dashes, round caps and joins, move, line, rectangle and stroke. Every operation answers true, or false with
// `errno` set (EINVAL for a value Cairo would refuse, such as a zero scale or a negative dash, which is then
// not passed on; the write's own errno, EFBIG or ENOSPC, when the file cannot take the bytes; EIO for any
// other Cairo failure). After a failure the document is spoiled: every later operation fails the same way,
// and Finish reports it, so a caller never keeps a partial file by mistake.
#pragma once

#include <memory>
#include <string>

namespace Platform {

class PdfDocument;

class PdfPage {
public:
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    bool Translate(double x, double y);
    // Neither factor may be 0.
    bool Scale(double sx, double sy);
    // Not negative.
    bool SetLineWidth(double width);
    // `count` dash lengths starting `phase` into the pattern; a count of 0 clears the pattern (solid lines).
    // Lengths may not be negative nor all 0.
    bool SetDash(const double* dashes, int count, double phase);
    bool SetRoundCapsAndJoins();
    bool MoveTo(double x, double y);
    bool LineTo(double x, double y);
    bool Rectangle(double x, double y, double width, double height);
    // Strokes the current path with the current line width and dashes, in black, and clears the path.
    bool Stroke();

private:
    friend class PdfDocument;
    explicit PdfPage(PdfDocument& document, void* context) : m_document(document), m_context(context) {}
    bool check();

    PdfDocument& m_document;
    void* m_context;
};

class PdfDocument {
public:
    // A document written to `fd`, which stays open and is the caller's; `title` goes into the document's
    // information. Null, errno set, when Cairo cannot make the surface.
    static std::unique_ptr<PdfDocument> Create(int fd, const std::string& title);
    // Ends an open page and destroys the surface without reporting (call Finish first to know the outcome).
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Starts a page of `width` × `height` points (each 1 to 14400), ending an open one first. The page is
    // the document's until EndPage, BeginPage or Finish.
    bool BeginPage(double width, double height);
    // The open page, or null.
    PdfPage* Page() noexcept { return m_page.get(); }
    bool EndPage();
    int PageCount() const noexcept { return m_pages; }
    // Ends an open page and writes the rest of the document. True only when every byte reached the file.
    bool Finish();

    // Why the document is spoiled (an errno value), or 0.
    int Error() const noexcept { return m_error; }

private:
    friend class PdfPage;
    PdfDocument() = default;
    static int writeBytes(void* closure, const unsigned char* data, unsigned int length);
    // Records the first failure (errno `error`) and sets errno; returns false.
    bool fail(int error);
    bool ensureUsable();

    void* m_surface = nullptr;
    std::unique_ptr<PdfPage> m_page;
    int m_fd = -1;
    int m_error = 0;
    int m_pages = 0;
    bool m_finished = false;
};

} // namespace Platform
