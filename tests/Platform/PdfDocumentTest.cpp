// The PDF writer over Cairo's PDF surface: pages of their own sizes and the drawing operations, checked with
// poppler (pdfinfo, pdftoppm); refused values, a full disk and a spoiled document.
#include <cerrno>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/PdfDocument.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/ScopedTempDir.h"

namespace pdfdocumenttest {

using Platform::PdfDocument;
using Platform::PdfPage;

// Owns the descriptor that a document writes to. Each test declares it before the document, so it
// is destroyed after it and the descriptor stays open for as long as the document exists. A failed
// open leaves -1, for which PdfDocument::Create gives no document.
struct OpenFile {
    explicit OpenFile(const std::string& path) : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    ~OpenFile() {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

// A gray raster of one page at 72 dpi (one pixel a point), without anti-aliasing.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    // Rows lie one after another without padding, so on a page 612 wide the pixel (101, 100) is at
    // 100 * 612 + 101 = 61301. There is no bounds check: x and y must lie within the raster.
    bool dark(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] < 128; }
};

// Has pdftoppm write the page as a binary PGM file and reads that back. With -singlefile the name
// gets no page number, so a later call with the same folder overwrites the file; the pixels are
// therefore read into memory here.
Raster rasterOf(const std::string& pdf, int page, const std::string& dir) {
    const std::string prefix = dir + "/page";
    testsupport::runProgram({"pdftoppm", "-r", "72", "-gray", "-aa", "no", "-aaVector", "no", "-f",
                             std::to_string(page), "-l", std::to_string(page), "-singlefile", pdf, prefix});
    std::ifstream in(prefix + ".pgm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Raster raster;
    in >> magic >> raster.width >> raster.height >> maxValue;
    // One whitespace byte separates the header from the pixels, and >> leaves it unread. Without
    // this call every pixel would be shifted by one.
    in.get();
    // If no file was written, width and height are still 0: the raster stays empty and the check
    // of the magic below reports it.
    raster.pixels.resize(static_cast<size_t>(raster.width) * raster.height);
    in.read(reinterpret_cast<char*>(raster.pixels.data()),
            static_cast<std::streamsize>(raster.pixels.size()));
    EXPECT_EQ(magic, "P5");
    return raster;
}

int darkCount(const Raster& raster) {
    int count = 0;
    for (unsigned char p : raster.pixels)
        count += p < 128;
    return count;
}

TEST(PdfDocument, PagesOfTheirOwnSizesAndTheirLines) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "two.pdf";
    {
        OpenFile file(path);
        auto document = PdfDocument::Create(file.fd, "Two sheets");
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(document->BeginPage(612, 792));
        PdfPage* page = document->Page();
        ASSERT_NE(page, nullptr);
        // Twips, as the printer draws: a 20-twip-wide horizontal line from (100, 100) pt to (300, 100) pt.
        EXPECT_TRUE(page->Scale(0.05, 0.05));
        // With the scale of 0.05 this is 20 * 0.05 = 1 point, so the line is about one pixel thick
        // in the raster.
        EXPECT_TRUE(page->SetLineWidth(20));
        EXPECT_TRUE(page->MoveTo(2000, 2000));
        EXPECT_TRUE(page->LineTo(6000, 2000));
        EXPECT_TRUE(page->Stroke());
        ASSERT_TRUE(document->EndPage());
        ASSERT_TRUE(document->BeginPage(792, 612));
        page = document->Page();
        // A rectangle moved by (50, 40) pt, and a dashed vertical line: 10 on, 10 off from the top.
        EXPECT_TRUE(page->Translate(50, 40));
        // Its corners come out at (50, 40) and (150, 90). The scale set on the first page must not
        // carry over, or the rectangle would shrink to 5 by 2.5 points.
        EXPECT_TRUE(page->Rectangle(0, 0, 100, 50));
        EXPECT_TRUE(page->Stroke());
        const double dashes[] = {10, 10};
        EXPECT_TRUE(page->SetRoundCapsAndJoins());
        EXPECT_TRUE(page->SetDash(dashes, 2, 0));
        // The translation puts the line at x = 350.5, the middle of pixel column 350, and its
        // dashes at y 40 to 50, 60 to 70 and so on.
        EXPECT_TRUE(page->MoveTo(300.5, 0));
        EXPECT_TRUE(page->LineTo(300.5, 100));
        EXPECT_TRUE(page->Stroke());
        // A page counts once it is ended. The second is still open here, and Finish ends it, which
        // brings the count to 2.
        EXPECT_EQ(document->PageCount(), 1);
        ASSERT_TRUE(document->Finish());
        EXPECT_EQ(document->PageCount(), 2);
        EXPECT_FALSE(document->Finish()) << "finished once only";
    }
    // The block above has destroyed the document and closed the file, so the tools read a complete
    // one. The blanks in the searched texts are pdfinfo's column padding and must match exactly.
    const std::string info = testsupport::runProgram({"pdfinfo", "-f", "1", "-l", "2", path});
    EXPECT_NE(info.find("Title:           Two sheets"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  792 x 612 pts"), std::string::npos) << info;

    Raster first = rasterOf(path, 1, dir.path());
    ASSERT_EQ(first.width, 612);
    ASSERT_EQ(first.height, 792);
    EXPECT_TRUE(first.dark(101, 100) && first.dark(200, 100) && first.dark(298, 100));
    EXPECT_FALSE(first.dark(200, 102) || first.dark(302, 100) || first.dark(97, 100));
    // The line is 200 points long; three pixel rows allow for rounding at its edges. More dark
    // pixels would mean that something else was drawn.
    EXPECT_LE(darkCount(first), 200 * 3);

    Raster second = rasterOf(path, 2, dir.path());
    ASSERT_EQ(second.width, 792);
    // One point on each side of the rectangle: left, right, top and bottom.
    EXPECT_TRUE(second.dark(50, 60) && second.dark(150, 60) && second.dark(100, 40) && second.dark(100, 90));
    EXPECT_FALSE(second.dark(100, 65)) << "stroked, not filled";
    // The probes sit in the middle of dashes and gaps, because round caps lengthen each dash into
    // the gaps beside it.
    EXPECT_TRUE(second.dark(350, 45) && second.dark(350, 65)) << "dashes on";
    EXPECT_FALSE(second.dark(350, 55) || second.dark(350, 75)) << "dashes off";
}

TEST(PdfDocument, RefusedValuesLeaveTheDocumentUsable) {
    testsupport::ScopedTempDir dir;
    OpenFile file(dir / "refused.pdf");
    auto document = PdfDocument::Create(file.fd, "");
    ASSERT_NE(document, nullptr);
    errno = 0;
    EXPECT_FALSE(document->BeginPage(0, 100));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(document->BeginPage(612, 20000));
    EXPECT_FALSE(document->EndPage()) << "no page open";
    ASSERT_TRUE(document->BeginPage(612, 792));
    PdfPage* page = document->Page();
    const double negative[] = {5, -1};
    const double zeros[] = {0, 0};
    // The calls run while this array is being built, all on the same open page; the loop below
    // merely reports their results by name.
    struct Refused {
        const char* what;
        bool result;
    } refused[] = {
        {"zero scale", page->Scale(0, 1)},
        {"infinite scale", page->Scale(INFINITY, 1)},
        {"negative width", page->SetLineWidth(-1)},
        {"negative dash", page->SetDash(negative, 2, 0)},
        {"all-zero dashes", page->SetDash(zeros, 2, 0)},
        {"dashes missing", page->SetDash(nullptr, 2, 0)},
        {"NaN point", page->MoveTo(NAN, 0)},
        {"NaN rectangle", page->Rectangle(0, 0, NAN, 1)},
    };
    for (const Refused& r : refused)
        EXPECT_FALSE(r.result) << r.what;
    errno = 0;
    EXPECT_FALSE(page->Translate(0, INFINITY));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(document->Error(), 0) << "a refused value does not spoil the document";
    // A null pointer is accepted with a count of 0, while the same pointer with a count of 2 was
    // refused above.
    EXPECT_TRUE(page->SetDash(nullptr, 0, 0)) << "clearing the dashes";
    EXPECT_TRUE(page->MoveTo(0, 0));
    EXPECT_TRUE(page->LineTo(10, 10));
    EXPECT_TRUE(page->Stroke());
    EXPECT_TRUE(document->Finish());
}

TEST(PdfDocument, AFullDiskSpoilsTheDocument) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "full.pdf";
    OpenFile file(path);
    auto document = PdfDocument::Create(file.fd, "Full");
    ASSERT_NE(document, nullptr);
    bool drawn = true;
    {
        // Covers the drawing and Finish. Output may be buffered, so drawing may or may not notice
        // the limit: the loop stops at the first failure without checking for one, and Finish is
        // where it must appear.
        testsupport::ScopedFileSizeLimit limit(2048);
        for (int sheet = 0; sheet < 20 && drawn; ++sheet) {
            drawn = document->BeginPage(612, 792);
            for (int i = 0; i < 200 && drawn; ++i)
                drawn = document->Page()->MoveTo(i, 0) && document->Page()->LineTo(i, 700 - i) &&
                        document->Page()->Stroke();
        }
        errno = 0;
        EXPECT_FALSE(document->Finish());
        EXPECT_EQ(errno, EFBIG);
    }
    // The limit is gone by now, so the refusal below comes from the error the document remembers
    // and not from a new failed write.
    EXPECT_EQ(document->Error(), EFBIG);
    EXPECT_FALSE(document->BeginPage(612, 792)) << "spoiled for good";
    EXPECT_EQ(errno, EFBIG);
}

TEST(PdfDocument, NoDescriptorNoDocument) {
    errno = 0;
    EXPECT_EQ(PdfDocument::Create(-1, "x"), nullptr);
    EXPECT_EQ(errno, EBADF);
}

} // namespace pdfdocumenttest
