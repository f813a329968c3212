/*
 * Drives the graphics system through its windowed, full-screen and no-display modes, then checks
 * colour constants, printer settings and the file names made from document titles. A fake video
 * card returns codes set by the test, so refusals can be staged at a chosen step. Mode calls
 * return 0 on success, the card's own code when it refuses, and 5 when no canvas can be made.
 * Several tests compare canvas and strategy pointers before and after a call, because whether an
 * object is kept or replaced is part of the behaviour. SetUpdateStrategy hands the replaced
 * strategy to the caller, who must delete it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/System/IPrinter.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"
#include "AppFramework/GRAPHICS/Update/IFrameUpdateStrategy.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "AppFramework/GRAPHICS/Video/IVideoMgr_SDL.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace graphicssystemtest {

// A card whose answers the test sets; it counts what was asked.
class FakeCard : public AVideoCard {
public:
    // The counter is optional and not owned: without one, restores go uncounted, and one that is
    // passed must outlive the card's last RestoreMode call.
    FakeCard(int* restores = nullptr) : m_restores(restores) {
        m_width = 1280;
        m_height = 800;
        m_pixelFormat = kPix32;
    }
    int CanDisplayMode(int, int, PixelFormat_t) override { return canDisplay; }
    int SetFullScreenMode(int, int, PixelFormat_t, int) override { return setFullScreen; }
    int RestoreMode() override {
        if (m_restores)
            ++*m_restores;
        return restore;
    }
    bool OnDisplayChange() override { return true; }

    // Zero means the card agrees. A test sets another number and expects the system to return
    // exactly that number.
    int canDisplay = 0;
    int setFullScreen = 0;
    int restore = 0;

private:
    int* m_restores;
};

// Gives each test an initialized system with a Skia manager and a window. The card is handed to
// the system and never deleted here; m_card is kept only to change its answers during a test, so
// it must not be used after Shutdown.
class GraphicsSystem : public testing::Test {
protected:
    void SetUp() override {
        m_card = new FakeCard();
        m_system.Initialize({"Skia"}, m_card);
        m_window.Create("test", 640, 480);
    }
    // The display list is static and would otherwise carry over from the test that replaces it
    // into later ones.
    void TearDown() override { IVideoMgr_SDL::ResetDisplays(); }

    IGraphicsSystem m_system;
    FakeCard* m_card = nullptr;
    IWindow_SDL m_window;
};

TEST_F(GraphicsSystem, InitializeKeepsRegisteredNamesAndChoosesTheManager) {
    struct Case {
        std::vector<QXString<char>> names;
        std::vector<QXString<char>> kept;
        bool manager;
    };
    // Names are filtered but not merged: of "skia", "Skia", "GL", "Skia" the two exact matches
    // stay, both of them. Initialize returns true even when nothing is left, and then there is no
    // manager.
    for (const Case& c : {Case{{"skia", "Skia", "GL", "Skia"}, {"Skia", "Skia"}, true}, Case{{}, {}, false},
                          Case{{"", "OpenGL"}, {}, false}}) {
        IGraphicsSystem system;
        // Must exist before Initialize runs, or the message would be missed. Two kept names still
        // log the choice once.
        testsupport::LogCapture log;
        EXPECT_TRUE(system.Initialize(c.names, new FakeCard()));
        EXPECT_EQ(system.GetRendererNames(), c.kept);
        EXPECT_EQ(system.GetRendererManager() != nullptr, c.manager);
        EXPECT_EQ(log.matching("Using Render Engine: Skia").size(), c.manager ? 1u : 0u);
        EXPECT_EQ(system.GetRunMode(), 0);
    }
}

TEST_F(GraphicsSystem, InitializeWithoutCardTakesThePrimaryDisplay) {
    Platform::DisplayDescription display;
    display.modesRead = true;
    display.modes = {{1024, 768, 32, 60}};
    display.hasCurrentMode = true;
    display.currentMode = {1024, 768, 32, 60};
    // With a null card, Initialize has to find one itself, and the width of 1024 can only come
    // from this described display. The empty name list shows that the card does not depend on a
    // renderer manager.
    IVideoMgr_SDL::SetDisplays({display});
    IGraphicsSystem system;
    system.Initialize({}, nullptr);
    ASSERT_NE(system.GetVideoCard(), nullptr);
    EXPECT_EQ(system.GetVideoCard()->GetWidth(), 1024);
    EXPECT_EQ(system.GetRendererManager(), nullptr);
}

TEST_F(GraphicsSystem, WindowModeKeepsTheCanvasForTheSameSizeAndTheStrategyForAnother) {
    ASSERT_EQ(m_system.SetWindowMode(&m_window, 320, 200, kPix32), 0);
    EXPECT_EQ(m_system.GetRunMode(), IGraphicsSystem::kRunWindowed);
    ACanvas* canvas = m_system.GetRenderSurface();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetWidth(), 320);
    EXPECT_EQ(m_system.GetUpdateStrategy()->GetName(), "Fullscreen") << "the primary canvas brings its own";
    EXPECT_EQ(m_system.GetCommune()->GetDestRect(), tRect<int>(0, 0, 320, 200));
    EXPECT_EQ(m_system.GetWindow(), &m_window);

    // The pointer check after this call matters more than the result: a repeated request of the
    // same size must leave pointers to the canvas valid.
    EXPECT_EQ(m_system.SetWindowMode(&m_window, 320, 200, kPix32), 0);
    EXPECT_EQ(m_system.GetRenderSurface(), canvas) << "same size: not made again";

    auto* frameStrategy = new IFrameUpdateStrategy();
    // The return value is the strategy that came with the primary canvas. It now belongs to the
    // test, hence the delete.
    delete m_system.SetUpdateStrategy(frameStrategy);
    EXPECT_EQ(m_system.SetWindowMode(&m_window, 400, 300, kPix32), 0);
    EXPECT_EQ(m_system.GetRenderSurface()->GetWidth(), 400);
    EXPECT_EQ(m_system.GetUpdateStrategy(), frameStrategy)
        << "the installed strategy moves to the new canvas";
}

TEST_F(GraphicsSystem, FullScreenCanvasHasTheTargetSizeIn32Bits) {
    struct Case {
        int tw, th;
        int cw, ch;
    };
    // A target of 0 by 0 means the size of the mode, so the canvas is 1024 by 768. With 800 by 600
    // the canvas takes that size while the destination rectangle still covers the full 1024 by
    // 768. The 24-bit request yields a 32-bit canvas in both cases.
    for (const Case& c : {Case{0, 0, 1024, 768}, Case{800, 600, 800, 600}}) {
        IGraphicsSystem system;
        system.Initialize({"Skia"}, new FakeCard());
        ASSERT_EQ(system.SetFullscreenMode(&m_window, 1024, 768, kPix24, c.tw, c.th), 0);
        EXPECT_EQ(system.GetRunMode(), IGraphicsSystem::kRunFullScreen);
        EXPECT_TRUE(system.IsFullScreen());
        ACanvas* canvas = system.GetRenderSurface();
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->GetWidth(), c.cw);
        EXPECT_EQ(canvas->GetHeight(), c.ch);
        EXPECT_EQ(canvas->GetPixelFormat(), kPix32);
        EXPECT_EQ(system.GetCommune()->GetDestRect(), tRect<int>(0, 0, 1024, 768));
        EXPECT_EQ(system.SetFullscreenMode(&m_window, 1024, 768, kPix24, c.tw, c.th), 0);
        EXPECT_EQ(system.GetRenderSurface(), canvas);
    }
}

TEST_F(GraphicsSystem, CardRefusalsComeBackUnchanged) {
    // Sets up a canvas and a known run mode first, so that the checks can tell what each refusal
    // leaves alone and what it destroys.
    ASSERT_EQ(m_system.SetNoDisplayMode(64, 32, kPix32), 0);
    m_card->canDisplay = 1;
    EXPECT_EQ(m_system.SetFullscreenMode(&m_window, 1024, 768, kPix32, 0, 0), 1);
    EXPECT_EQ(m_system.GetRunMode(), IGraphicsSystem::kRunNoDisplay);
    EXPECT_NE(m_system.GetRenderSurface(), nullptr) << "a refused mode test changes nothing";
    EXPECT_FALSE(m_system.IsFullScreen());

    m_card->canDisplay = 0;
    // This time the mode test passes and the switch itself fails, which is a later step: the old
    // canvas is already gone by then, but the run mode is changed only after the card agrees.
    m_card->setFullScreen = 5;
    EXPECT_EQ(m_system.SetFullscreenMode(&m_window, 1024, 768, kPix32, 0, 0), 5);
    EXPECT_EQ(m_system.GetRunMode(), IGraphicsSystem::kRunNoDisplay);
    EXPECT_TRUE(m_system.IsFullScreen()) << "the flag is set before the card refuses";
    EXPECT_EQ(m_system.GetRenderSurface(), nullptr) << "torn down before the card refused";

    // Going back to a window can be refused as well. The restore code is returned and the run mode
    // stays as it was.
    m_card->restore = 4;
    EXPECT_EQ(m_system.SetWindowMode(&m_window, 320, 200, kPix32), 4);
    EXPECT_EQ(m_system.GetRunMode(), IGraphicsSystem::kRunNoDisplay);
}

TEST_F(GraphicsSystem, BadSizesFailWithFive) {
    // As the height is a valid 10, the width alone decides. A new system for each round keeps an
    // earlier failure from affecting the next.
    for (auto [w, h] : {std::pair{0, 10}, {-1, 10}, {16385, 10}}) {
        IGraphicsSystem system;
        system.Initialize({"Skia"}, new FakeCard());
        EXPECT_EQ(system.SetNoDisplayMode(w, h, kPix32), 5) << w;
        EXPECT_EQ(system.GetRunMode(), IGraphicsSystem::kRunNoDisplay)
            << "the mode is set before the canvas fails";
        EXPECT_EQ(system.GetRenderSurface(), nullptr);
        EXPECT_EQ(system.SetWindowMode(&m_window, w, h, kPix32), 5) << w;
    }
    // The size is fine here; without a renderer manager nothing can make the canvas, which gives
    // the same code 5.
    IGraphicsSystem noManager;
    noManager.Initialize({}, new FakeCard());
    EXPECT_EQ(noManager.SetNoDisplayMode(10, 10, kPix32), 5);
}

TEST_F(GraphicsSystem, ResizeComposeBuffer) {
    ASSERT_EQ(m_system.SetNoDisplayMode(64, 32, kPix32), 0);
    // Sizes below 1 are raised to 1 instead of being refused, so 0 by -5 becomes a 1 by 1 canvas,
    // and the commune's source rectangle follows.
    EXPECT_TRUE(m_system.ResizeComposeBuffer(0, -5));
    EXPECT_EQ(m_system.GetRenderSurface()->GetWidth(), 1);
    EXPECT_EQ(m_system.GetRenderSurface()->GetHeight(), 1);
    EXPECT_EQ(m_system.GetCommune()->GetSrcRect(), tRect<int>(0, 0, 1, 1));
    // False means nothing was resized: the canvas is already 1 by 1.
    EXPECT_FALSE(m_system.ResizeComposeBuffer(1, 1)) << "same size";
    EXPECT_EQ(m_system.GetUpdateStrategy()->GetName(), "Dirty Rect") << "a new dirty-rectangle strategy";

    IGraphicsSystem windowed;
    windowed.Initialize({"Skia"}, new FakeCard());
    ASSERT_EQ(windowed.SetWindowMode(nullptr, 64, 32, kPix32), 0);
    EXPECT_FALSE(windowed.ResizeComposeBuffer(100, 100)) << "windowed without a window";
}

TEST_F(GraphicsSystem, UpdateStrategies) {
    ASSERT_EQ(m_system.SetNoDisplayMode(64, 32, kPix32), 0);
    AUpdateStrategy* installed = m_system.GetUpdateStrategy();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(m_system.SetUpdateStrategy(installed), nullptr) << "already installed: nothing to delete";

    installed->SetDebug(true);
    // Read before the swap, since the new strategy has to report the need that the old one had at
    // that moment.
    const bool neededUpdate = installed->NeedsUpdate();
    auto* next = new IFullscreenUpdateStrategy();
    // Ownership crosses here: the system takes the new strategy and the pointer takes the old one,
    // which is deleted at the end of the test.
    std::unique_ptr<AUpdateStrategy> previous(m_system.SetUpdateStrategy(next));
    EXPECT_EQ(previous.get(), installed);
    EXPECT_TRUE(next->GetDebug()) << "the debug flag carries over";
    EXPECT_EQ(next->NeedsUpdate(), neededUpdate) << "the update need carries over as a whole-canvas mark";

    // Null uninstalls without a replacement, and the system gives up the strategy it was handed
    // above.
    std::unique_ptr<AUpdateStrategy> last(m_system.SetUpdateStrategy(nullptr));
    EXPECT_EQ(last.get(), next);
    EXPECT_EQ(m_system.GetUpdateStrategy(), nullptr);
    // With no strategy installed these calls must simply return. There is no result to check; the
    // test passes this point if nothing crashes.
    m_system.MarkAsDirty();
    m_system.MarkAsDirty({tRect<int>(0, 0, 1, 1)});
    m_system.UpdatePrimary(0, 0);

    auto* afterNone = new IFullscreenUpdateStrategy();
    // Nothing was installed, so nothing comes back, and there is no debug flag to inherit either.
    EXPECT_EQ(m_system.SetUpdateStrategy(afterNone), nullptr);
    EXPECT_FALSE(afterNone->GetDebug());
    EXPECT_TRUE(afterNone->NeedsUpdate())
        << "without a strategy an update is needed: the whole canvas is marked";

    // Never initialized, so there is no canvas to hold a strategy. The system deletes the one it
    // is given, and a caller must not keep a pointer to it.
    IGraphicsSystem empty;
    EXPECT_EQ(empty.SetUpdateStrategy(new IFrameUpdateStrategy()), nullptr) << "deleted without a canvas";
}

TEST_F(GraphicsSystem, CommunesAndShutdown) {
    // This commune belongs to the test and is separate from the one the system draws with. Kinds 7
    // asks for all three renderers, hence the count of 3 below.
    std::unique_ptr<IArtistCommune> commune(
        m_system.CreateCommune(30, 20, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(2)));
    ASSERT_NE(commune, nullptr);
    ASSERT_NE(commune->GetCanvas(), nullptr);
    EXPECT_EQ(commune->GetCanvas()->GetWidth(), 30);
    EXPECT_EQ(commune->GetRenderers().size(), 3u);

    IPalette* web = IPalette::GetWebPalette().get();
    EXPECT_EQ(m_system.GetSysPalette(), web);
    EXPECT_TRUE(m_system.SetSysPalette(web));

    ASSERT_EQ(m_system.SetNoDisplayMode(64, 32, kPix32), 0);
    m_system.Shutdown();
    EXPECT_EQ(m_system.GetRunMode(), 0);
    EXPECT_EQ(m_system.GetRendererManager(), nullptr);
    EXPECT_EQ(m_system.GetVideoCard(), nullptr);
    EXPECT_EQ(m_system.GetRenderSurface(), nullptr);
    // Deleted on purpose after Shutdown: a commune handed out earlier must stay valid to destroy
    // once the system has dropped its manager and card.
    commune.reset();
}

// Packed colours hold alpha in the top byte, then red, green and blue. Red is 0xFFFF0000: alpha
// FF, red FF, the rest 0. All the constants are opaque.
TEST(GraphicConstants, Values) {
    EXPECT_EQ(IGraphicConstants::rgbBlack.GetPacked(), 0xFF000000u);
    EXPECT_EQ(IGraphicConstants::rgbWhite.GetPacked(), 0xFFFFFFFFu);
    EXPECT_EQ(IGraphicConstants::rgbBlue.GetPacked(), 0xFF0000FFu);
    EXPECT_EQ(IGraphicConstants::rgbRed.GetPacked(), 0xFFFF0000u);
    EXPECT_EQ(IGraphicConstants::rgbGreen.GetPacked(), 0xFF00FF00u);
    EXPECT_EQ(IGraphicConstants::rgbLightGray.GetPacked(), 0xFFC0C0C0u);
    EXPECT_EQ(IGraphicConstants::rgbGray.GetPacked(), 0xFF808080u);
}

TEST(Printer, SettingsAndLandscapePaper) {
    // A local subclass puts a known paper size into the base class fields, so the test does not
    // depend on default settings.
    struct PaperPrinter : IPrinter {
        PaperPrinter() {
            m_paperWidth = 210;
            m_paperHeight = 297;
        }
    } printer;
    tPoint<int> size;
    printer.GetPaperSize(size);
    EXPECT_EQ(size.x, 210);
    EXPECT_EQ(size.y, 297);
    // Landscape swaps the two sides as reported: 210 by 297 reads as 297 by 210.
    printer.SetLandscapeMode(true);
    printer.GetPaperSize(size);
    EXPECT_EQ(size.x, 297);
    EXPECT_EQ(size.y, 210);
    printer.SetPagePrintRange(2, 5);
    EXPECT_EQ(printer.GetFirstPage(), 2);
    EXPECT_EQ(printer.GetLastPage(), 5);
    EXPECT_TRUE(printer.SettingsChanged());
    IPrinterDC* dc = printer.GetPrinterDC();
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(printer.GetPrinterDC(), dc) << "one context per printer";
    EXPECT_FALSE(dc->IsDocOpen());
    EXPECT_TRUE(printer.ShowPageSetupDlg(0));
    // Starts with ones, so that equality with an empty rectangle proves GetMargin wrote all four
    // values.
    tRect<int> margin(1, 1, 1, 1);
    printer.GetMargin(margin);
    EXPECT_EQ(margin, tRect<int>());
}

TEST(Printer, DefaultSettingsFollowThePaperSetting) {
    // The paper name is matched without regard to case, as "a4" and "A4" show, and an unknown name
    // gives the same size as no configuration at all.
    struct Case {
        const char* paper; // null: no configuration installed
        int width;
        int height;
    } cases[] = {
        {nullptr, 8500, 11000}, {"letter", 8500, 11000}, {"a4", 8268, 11693},
        {"A4", 8268, 11693},    {"legal", 8500, 11000}, // not known: letter
    };
    for (const Case& c : cases) {
        // Declared before the printer and installed only as a pointer, so SetConfig(nullptr) has
        // to run before the end of the round, when this object is destroyed.
        MemoryConfigFile config(true);
        if (c.paper != nullptr) {
            config.insert("Print", "PaperSize", IVariant(c.paper));
            IPrinter::SetConfig(&config);
        }
        IPrinter printer;
        // Orientation and page range are set before the defaults are applied, to show that
        // SetDefaultSettings leaves both alone. That is why the expected sides are swapped below.
        printer.SetLandscapeMode(true);
        printer.SetPagePrintRange(2, 3);
        printer.SetDefaultSettings(0);
        IPrinter::SetConfig(nullptr);
        tPoint<int> size;
        printer.GetPaperSize(size);
        EXPECT_EQ(size.x, c.height) << (c.paper ? c.paper : "none") << ": landscape stays";
        EXPECT_EQ(size.y, c.width);
        EXPECT_EQ(printer.GetFirstPage(), 2);
        tRect<int> margin;
        printer.GetMargin(margin);
        EXPECT_EQ(margin, tRect<int>(500, 500, 500, 500));
        printer.GetMinMargin(margin);
        EXPECT_EQ(margin, tRect<int>(250, 250, 250, 250));
    }
}

TEST(Printer, DocumentFileStems) {
    // Path separators, dots and control characters are dropped, while spaces, underscores and
    // hyphens stay; if nothing is left the stem is "Print". So "../../x" becomes "x". The literal
    // before "evil" is split because a hex escape runs on over following hex digits and would
    // swallow the "e". The two spaces after "evil" remain once the marks around them are gone.
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {
        {"Story", "Story"},
        {"../../x", "x"},
        {"a/b", "ab"},
        {"", "Print"},
        {"/..//.", "Print"},
        {"tab\there", "tabhere"},
        {"My book_2-B", "My book_2-B"},
        // Letters of other scripts stay (UTF-8); their punctuation and symbols go; the older single-byte form
        // is read as such.
        {"Zo\xC3\xAB's \xCE\x96\xCF\x89\xCE\xAE \xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F "
         "\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x82",
         "Zo\xC3\xABs \xCE\x96\xCF\x89\xCE\xAE \xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F \xE4\xB8\xAD\xE6\x96\x87"},
        {"\xE2\x80\xAE"
         "evil\xE2\x80\xAC \xC2\xA9 \xC3\x97",
         "evil  "},
        {"Tom\xE1s \x93hi\x94", "Tom\xC3\xA1s hi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IPrinterDC::FileStem(c.name), c.stem) << c.name;
    // The limit is 64 bytes: of 70 letters the first 64 stay.
    EXPECT_EQ(IPrinterDC::FileStem(QXString<char>(std::string(70, 'z') + "!")), std::string(64, 'z'));
    // Cut at a whole character: 63 bytes and a two-byte letter do not fit 64.
    EXPECT_EQ(IPrinterDC::FileStem(QXString<char>(std::string(63, 'z') + "\xC3\xA9")), std::string(63, 'z'));
    // The explicit length of 3 keeps the zero byte in the string. It is dropped like other control
    // characters and does not end the name, so the "b" survives.
    EXPECT_EQ(IPrinterDC::FileStem(QXString<char>(std::string("a\0b", 3))), "ab");
    // Page and document calls need an open document; on a new context they report failure, by 0
    // for StartPage and by false for the others.
    IPrinterDC dc;
    EXPECT_EQ(dc.StartPage(12240, 15840, 720, 720), 0u) << "no document open";
    EXPECT_FALSE(dc.EndPage());
    EXPECT_FALSE(dc.EndDoc());
}

} // namespace graphicssystemtest
