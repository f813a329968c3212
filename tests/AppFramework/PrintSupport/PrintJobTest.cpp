// Print jobs and the print manager: twips conversions, paper defaults, preview sizes and zoom, the print
// range, the PDFs a job writes (checked with pdfinfo), their names, and what a failed job leaves behind.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/System/IPrinter.h"
#include "AppFramework/PrintSupport/IMultipagePrint.h"
#include "AppFramework/PrintSupport/IPrintManager.h"
#include "AppFramework/PrintSupport/PrintTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Values/IException.h"

namespace printjobtest {

using printtest::PlainHandler;
using printtest::ScopedDataDir;
using Names = std::vector<std::string>;

TEST(PrintUnits, TwipsAndThousandthsOfAnInch) {
    struct Case {
        int thousandths;
        int twips;
        int back; // FromTwips(twips)
    } cases[] = {
        {1000, 1440, 1000},
        {500, 720, 500},
        {250, 360, 250},
        {8500, 12240, 8500},
        {11000, 15840, 11000},
        {8268, 11905, 8267},
        {11693, 16837, 11692},
        {1, 1, 0},
        {0, 0, 0},
        {-500, -720, -500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IMultipagePrint::ToTwips(c.thousandths), c.twips) << c.thousandths;
        EXPECT_EQ(IMultipagePrint::FromTwips(c.twips), c.back) << c.twips;
    }
    IMultipagePrint job(new PlainHandler("m", 1));
    // Margins are kept in twips. The bottom margin of 1 thousandth becomes 1 twip, which reads
    // back as 0 thousandths although GetMarginTwips still shows the 1.
    job.SetMargins(tRect<int>(1000, 500, 250, 1));
    tRect<int> margins;
    job.GetMargins(margins);
    EXPECT_EQ(margins, tRect<int>(1000, 500, 250, 0));
    EXPECT_EQ(job.GetMarginTwips(), tRect<int>(1440, 720, 360, 1));
}

TEST(PrintJob, InitializeTakesThePaperDefaultsAndTheHandlersWishes) {
    // The log must be captured before Initialize, which writes the paper line looked for below.
    CapturedLog log;
    IMultipagePrint job(new PlainHandler("p", 4));
    EXPECT_EQ(job.GetHandler()->GetOwner(), &job);
    EXPECT_FALSE(job.IsInitialized());
    EXPECT_TRUE(job.Initialize(0, 0));
    EXPECT_TRUE(job.IsInitialized());
    EXPECT_EQ(job.GetPaperWidth(), 12240);
    EXPECT_EQ(job.GetPaperHeight(), 15840);
    // Half an inch on each side by default, and a quarter of an inch, 250 thousandths, as the
    // least.
    EXPECT_EQ(job.GetMarginTwips(), tRect<int>(720, 720, 720, 720));
    EXPECT_EQ(job.GetMinMarginTwips(), tRect<int>(360, 360, 360, 360));
    tRect<int> minimum;
    job.GetMinMargins(minimum);
    EXPECT_EQ(minimum, tRect<int>(250, 250, 250, 250));
    // The printer counts pages from 1, and the last page is the handler's page count.
    EXPECT_EQ(job.GetPrinter().GetFirstPage(), 1);
    EXPECT_EQ(job.GetPrinter().GetLastPage(), 4);
    EXPECT_EQ(job.GetZoom(), 100);
    const auto paperLines = log.linesWith("Kelvory::updatePaperSettings");
    // This has to stop the test when no line was found, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(paperLines.empty()) << testing::PrintToString(log.lines());
    EXPECT_NE(paperLines.back().find(": \nszPaper=12240,15840\nMinMargins=360,360,360,360"),
              std::string::npos)
        << paperLines.back();

    IMultipagePrint landscape(new PlainHandler("l", 1, true));
    // Landscape comes from the handler's answer to UsesSpecialPrintOp and swaps the paper's width
    // and height.
    landscape.Initialize(0, 0);
    EXPECT_EQ(landscape.GetPaperWidth(), 15840);
    EXPECT_EQ(landscape.GetPaperHeight(), 12240);

    MemoryConfigFile config(true);
    config.insert("Print", "PaperSize", IVariant("a4"));
    // The setting is shared by all printers and points to a local object, so it is taken back
    // right after Initialize. The A4 sizes checked afterwards show that the job keeps what it
    // read.
    IPrinter::SetConfig(&config);
    IMultipagePrint a4(new PlainHandler("a4", 1));
    a4.Initialize(0, 0);
    IPrinter::SetConfig(nullptr);
    EXPECT_EQ(a4.GetPaperWidth(), 11905);
    EXPECT_EQ(a4.GetPaperHeight(), 16837);
}

TEST(PrintJob, PreviewSizes) {
    // A page is 850 × 1100 at 100 per inch, with a gap of 16 before, between and after pages. Five
    // pages in 3 columns make 2 rows: 3 × 866 + 16 = 2614 wide and 2 × 1116 + 16 = 2248 high. No
    // pages leave the height at a single gap, while the width still follows the columns.
    struct Case {
        int pages;
        int columns;
        bool landscape;
        int width;
        int height;
    } cases[] = {
        {1, 1, false, 882, 1132}, // 850 + 16 + 16 by 1100 + 16 + 16
        {5, 3, false, 2614, 2248}, {0, 2, false, 1748, 16}, {4, 0, false, 882, 4480}, // no columns: one
        {2, 2, true, 2248, 882},
    };
    for (const Case& c : cases) {
        IMultipagePrint job(new PlainHandler("p", c.pages, c.landscape, c.columns));
        job.Initialize(0, 0);
        EXPECT_EQ(job.GetPreviewWidth(), c.width) << c.pages << " pages, " << c.columns << " columns";
        EXPECT_EQ(job.GetPreviewHeight(), c.height) << c.pages << " pages, " << c.columns << " columns";
    }
    // Without paper (never initialised) only the gaps remain: 16 + columns × 16.
    IMultipagePrint bare(new PlainHandler("p", 3, false, 2));
    // The change of zoom is what makes the preview sizes be worked out here, as Initialize was not
    // called.
    EXPECT_TRUE(bare.SetZoom(50));
    EXPECT_EQ(bare.GetPreviewWidth(), 48);
    // Three pages in 2 columns take 2 rows, so the height is 16 + 2 × 16 as well.
    EXPECT_EQ(bare.GetPreviewHeight(), 48);
}

TEST(PrintJob, ZoomRecomputesOnlyWhenItChanges) {
    IMultipagePrint job(new PlainHandler("z", 1));
    job.Initialize(0, 0);
    ASSERT_EQ(job.GetPreviewWidth(), 882);
    // A new resolution alone recomputes nothing; it takes effect with the next change of zoom.
    job.SetPreviewResolution(200);
    EXPECT_FALSE(job.SetZoom(100));
    EXPECT_EQ(job.GetPreviewWidth(), 882) << "unchanged zoom: nothing recomputed";
    EXPECT_TRUE(job.SetZoom(150));
    EXPECT_EQ(job.GetZoom(), 150);
    // 8.5 inches at the resolution of 200 are 1700, plus two gaps of 16. The zoom of 150 sets off
    // the calculation but does not enter into the width.
    EXPECT_EQ(job.GetPreviewWidth(), 1732);
    EXPECT_TRUE(job.RefreshPaper());
    EXPECT_EQ(job.GetZoom(), 150) << "the paper is reread, the zoom kept";
    EXPECT_TRUE(job.ShowPageSetupDlg());
}

TEST(PrintJob, PrintsTheRangeOnePdfPagePerSheet) {
    ScopedDataDir data;
    auto* handler = new PlainHandler("Range", 5);
    IMultipagePrint job(handler);
    job.Initialize(0, 0);
    // The range is set after Initialize, which takes the first and last page from the handler. It
    // counts from 1 and its end is cut to the document's 5 pages, so pages 2 to 5 reach the
    // handler as 1 to 4, counted from 0.
    job.GetPrinter().SetPagePrintRange(2, 9);
    ASSERT_TRUE(job.StartPrintJob());
    EXPECT_EQ(handler->rendered, (std::vector<int>{1, 2, 3, 4}));
    // Printing hands the handler a real context for each sheet, unlike a drawing call made with 0.
    for (uintptr_t context : handler->contexts)
        EXPECT_NE(context, 0u);
    ASSERT_EQ(data.printed(), (Names{"Range-1.pdf"}));
    const std::string info = testsupport::runProgram({"pdfinfo", data.prints() + "/Range-1.pdf"});
    EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
    // The device context still knows the path of the finished file after the job is done.
    EXPECT_EQ(job.GetPrinter().GetPrinterDC()->GetLastPath(), data.prints() + "/Range-1.pdf");
}

TEST(PrintManager, SilentAndDialogPrintsAreKeptAndWritten) {
    ScopedDataDir data;
    CapturedLog log;
    IPrintManager manager;
    // The manager is given the handler and keeps the job after printing. The second argument
    // chooses between a silent print and one with the dialog; both must write a file.
    EXPECT_TRUE(manager.Print(new PlainHandler("Report", 3), true));
    EXPECT_TRUE(manager.Print(new PlainHandler("Report", 1, true), false));
    ASSERT_EQ(manager.GetJobs().size(), 2u);
    EXPECT_EQ(manager.GetJobs()[0]->m_print->GetZoom(), 100);
    // Equal names do not overwrite each other: the number at the end goes up.
    EXPECT_EQ(data.printed(), (Names{"Report-1.pdf", "Report-2.pdf"}));
    EXPECT_NE(
        testsupport::runProgram({"pdfinfo", data.prints() + "/Report-1.pdf"}).find("Pages:           3"),
        std::string::npos);
    EXPECT_NE(testsupport::runProgram({"pdfinfo", data.prints() + "/Report-2.pdf"}).find("792 x 612 pts"),
              std::string::npos);
    EXPECT_EQ(log.linesWith("Printed to " + data.prints() + "/Report-2.pdf").size(), 1u);
    // A null handler is refused before a job is added, so the list still holds two.
    EXPECT_FALSE(manager.Print(nullptr, true));
    EXPECT_EQ(manager.GetJobs().size(), 2u);
    EXPECT_TRUE(manager.DoPageSetupDlg());
}

TEST(PrintManager, NamesFromOutsideStayInsideThePrintsFolder) {
    ScopedDataDir data;
    IPrintManager manager;
    const std::string longName(100, 'a');
    // The order of the cases matters: the empty name and ".." both fall back to "Print" and so get
    // the numbers 1 and 2. Signs are dropped but the spaces around them stay, which is why one
    // name ends up with two spaces in a row. A name of 100 letters is cut to 64 before the number
    // is added.
    struct Case {
        std::string name;
        std::string file;
    } cases[] = {
        {"../../x", "x-1.pdf"},
        {"a/b", "ab-1.pdf"},
        {"", "Print-1.pdf"},
        {"..", "Print-2.pdf"},
        {"My book_2-B", "My book_2-B-1.pdf"},
        // Letters of other scripts stay (UTF-8, as the name came), signs do not.
        {"\xC3\x9Cn\xC3\xAF"
         "code \xE2\x80\x94 \xCE\xB1\xE2\x82\xAC",
         "\xC3\x9Cn\xC3\xAF"
         "code  \xCE\xB1-1.pdf"},
        {longName, std::string(64, 'a') + "-1.pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(manager.Print(new PlainHandler(c.name, 1), true)) << c.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(data.prints() + "/" + c.file)) << c.name;
    }
    // As many files as cases: no print replaced an earlier one or left a temporary file behind.
    EXPECT_EQ(data.printed().size(), std::size(cases));
    // The data directory itself is listed too, because a name with "../" that got through would
    // put its file outside "Prints".
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(top, (Names{"Prints"})) << "nothing outside the folder";
}

TEST(PrintManager, FailedJobsLeaveNoFileAndSayWhy) {
    ScopedDataDir data;
    CapturedLog log;
    IPrintManager manager;

    // The data directory is a regular file: no folder can be made under it.
    const std::string file = data.path() + "/plain";
    // The temporary stream closes at the end of the statement, so the file exists before the data
    // directory is pointed at it.
    std::ofstream(file) << "x";
    OS_SetSystemAppDataDir(file);
    EXPECT_FALSE(manager.Print(new PlainHandler("Blocked", 1), true));
    EXPECT_EQ(log.linesWith("Cannot make the folder " + file + "/Prints").size(), 1u);
    OS_SetSystemAppDataDir(data.path());

    // "Prints" itself is a regular file.
    std::ofstream(data.prints()) << "x";
    // This time the print goes by way of the dialog, which must fail in the same manner as the
    // silent one.
    EXPECT_FALSE(manager.Print(new PlainHandler("Blocked", 1), false));
    EXPECT_EQ(log.linesWith("Cannot make the folder " + data.prints()).size(), 1u);
    // Removed so that the next job can make the folder and gets as far as writing its file.
    std::filesystem::remove(data.prints());

    // A full disk: nothing of the document stays, not even its temporary file.
    {
        // Sixty pages do not fit into 2048 bytes, so writing breaks off part of the way. The inner
        // block lifts the limit again before the rest of the test writes files.
        testsupport::ScopedFileSizeLimit limit(2048);
        EXPECT_FALSE(manager.Print(new PlainHandler("Full", 60), true));
    }
    EXPECT_EQ(log.linesWith("Cannot write the PDF of Full").size(), 1u)
        << testing::PrintToString(log.lines());
    // The list includes hidden files, so an unfinished temporary file would show up here.
    EXPECT_EQ(data.printed(), Names{});

    // A document without pages writes nothing and is not reported as printed.
    EXPECT_FALSE(manager.Print(new PlainHandler("Empty", 0), true));
    EXPECT_EQ(log.linesWith("Nothing was printed for Empty").size(), 1u);
    EXPECT_EQ(data.printed(), Names{});

    // Two blocked folders, the full disk and the empty document make four jobs.
    EXPECT_EQ(manager.GetJobs().size(), 4u) << "failed jobs stay listed";
    EXPECT_TRUE(manager.Print(new PlainHandler("Fine", 1), true)) << "a later job prints again";
    EXPECT_EQ(data.printed(), (Names{"Fine-1.pdf"}));
}

// The factory is shared by the whole program, so this test installs the real one and then takes it
// out again.
TEST(PrintManager, TheRuntimesFactoryIsTheNullOneUntilInstalled) {
    std::unique_ptr<APrintManager> none(APrintManager::create());
    auto handler = std::make_unique<PlainHandler>("h", 1);
    // The null manager throws instead of printing, so the test keeps the handler in its own
    // unique_ptr and lends out the pointer.
    EXPECT_THROW(none->Print(handler.get(), true), IException);
    EXPECT_FALSE(none->DoPageSetupDlg());
    IPrintManager::Install();
    std::unique_ptr<APrintManager> real(APrintManager::create());
    // The factory is reset before the checks, so a failing one cannot leave it installed for other
    // tests. The manager already created is not affected.
    APrintManager::install(nullptr);
    EXPECT_NE(dynamic_cast<IPrintManager*>(real.get()), nullptr);
    EXPECT_TRUE(real->DoPageSetupDlg());
}

} // namespace printjobtest
