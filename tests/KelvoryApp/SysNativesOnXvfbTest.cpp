// The Sys natives that reach the desktop, called by a compiled script on a private X server: the text
// "_setClipboardText" puts on the clipboard is what xclip reads (and "_getClipboardText" reads it back), caps
// lock set by the script is what `xset q` shows, "restart" marks the relaunch, and "getPixel" answers the
// colour ImageMagick reads from a screenshot of the frame, red in the low byte.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Video/AVideoCard.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "KelvoryApp/DesktopShell.h"
#include "KelvoryApp/ISequencedApplication.h"
#include "Net/Transport/NetApp.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"
#include "TestSupport/XvfbServer.h"
#include "TestSupport/XvfbWindow.h"
#include "Utils/System/AppShellServices.h"
#include "Utils/Text/UniqueString.h"

namespace sysnativesonxvfbtest {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

class SysNativesOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok());
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
        m_shell = std::make_unique<DesktopShell>();
        AppShellServices::install(m_shell.get());
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* cls : {"com.orrindal.Sys", "com.orrindal.Scene", "com.orrindal.Point2d",
                                "com.orrindal.Dimensions", "sample.SysScript"})
            m_store.addClass(cls);
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
    }
    void TearDown() override {
        AppShellServices::install(nullptr);
        m_shell.reset();
        Platform::QuitShellEvents();
    }
    IVariant run(const char* method, const std::vector<IVariant>& args = {}) {
        return m_machine.InvokeStaticMethod(UniqueString::Get("sample.SysScript"), UniqueString::Get(method),
                                            args, true);
    }

    testsupport::XvfbServer m_server;
    std::unique_ptr<DesktopShell> m_shell;
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

TEST_F(SysNativesOnXvfb, ClipboardReadsBackWithXclip) {
    const std::string text = "Orrindal clipboard 7";
    EXPECT_EQ(run("setClipboard", {IVariant(text.c_str())}).toInt32(), 1);
    // The shell's event loop serves the text while xclip asks for it.
    const testsupport::XclipRead xclip = testsupport::readClipboardWithXclip(text.size());
    ASSERT_TRUE(xclip.started);
    EXPECT_EQ(xclip.received, text);
    EXPECT_TRUE(xclip.finished);
    EXPECT_EQ(std::string(run("clipboard").toString().c_str()), text);
}

// "restart" marks the application to run again and asks it to terminate.
TEST_F(SysNativesOnXvfb, RestartMarksTheRerun) {
    ISequencedApplication::g_reRun.store(false);
    run("restart");
    EXPECT_TRUE(ISequencedApplication::g_reRun.load());
    ISequencedApplication::g_reRun.store(false);
}

// The native returns once the X server has the new state (a round trip follows the request), so the state is
// read at once, by the script and by another client: a native that returned before the server applied the
// change would fail here.
TEST_F(SysNativesOnXvfb, CapsLockAsXsetShowsIt) {
    for (const bool on : {true, false, true, false}) {
        run("capsLock", {IVariant(on)});
        EXPECT_EQ(run("capsLockOn").toInt32(), on ? 1 : 0);
        EXPECT_NE(testsupport::runProgram({"xset", "q"}).find(on ? "Caps Lock:   on" : "Caps Lock:   off"),
                  std::string::npos)
            << on;
    }
}

// A filled rectangle on the frame, shown in a window and captured with `import`: at points inside and outside
// it, "getPixel" gives the colour ImageMagick reads there (alpha in the top byte, then blue, green, red).
TEST_F(SysNativesOnXvfb, PixelsAsImageMagickReadsThem) {
    testsupport::ScopedTempDir dir;
    std::string error;
    std::unique_ptr<Platform::GLWindow> window = Platform::GLWindow::Create("pixels", kWidth, kHeight, error);
    ASSERT_NE(window, nullptr) << error;
    ASSERT_TRUE(testsupport::flushIntoWindow(window.get()));
    IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
    ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(kWidth, kHeight, kPix32), 0);
    IArtistCommune* commune = IGraphicsSystem::Instance()->GetCommune();
    ASSERT_NE(commune, nullptr);
    ASSERT_EQ(commune->GetCanvas(), IGraphicsSystem::Instance()->GetRenderSurface());
    APrimitiveRenderer2d* drawer = commune->GetPrimitiveDrawer();
    drawer->BeginDraw();
    IBrushAttributes brush;
    brush.m_color = IRGB(20, 40, 60);
    drawer->SetBrushAttributes(brush);
    drawer->DrawRectFill(0, 0, kWidth, kHeight, nullptr);
    brush.m_color = IRGB(200, 30, 90);
    drawer->SetBrushAttributes(brush);
    drawer->DrawRectFill(100, 50, 180, 120, nullptr);
    drawer->EndDraw();
    {
        const std::string shot = dir / "shot.png";
        // The point's colour in the screenshot as "r g b".
        auto shotPixel = [&](int x, int y) {
            return testsupport::runProgram({"convert", shot, "-format",
                                            "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                                "}.r)] %[fx:int(255*p{" + std::to_string(x) + "," +
                                                std::to_string(y) + "}.g)] %[fx:int(255*p{" +
                                                std::to_string(x) + "," + std::to_string(y) + "}.b)]",
                                            "info:"});
        };
        ASSERT_TRUE(testsupport::showAndCapture(*window, commune->GetCanvas(), kWidth, kHeight, "png:" + shot,
                                                [&] { return shotPixel(140, 80) == "200 30 90"; }));
        const struct {
            int x, y;
        } points[] = {{140, 80}, {100, 50}, {179, 119}, {99, 50}, {180, 119}, {5, 5}, {319, 239}};
        for (const auto& p : points) {
            const uint32_t got = uint32_t(run("pixel", {IVariant(p.x), IVariant(p.y)}).toInt32());
            const std::string fromScript = std::to_string(got & 0xFF) + " " +
                                           std::to_string((got >> 8) & 0xFF) + " " +
                                           std::to_string((got >> 16) & 0xFF);
            EXPECT_EQ(fromScript, shotPixel(p.x, p.y)) << p.x << "," << p.y;
            EXPECT_EQ(got >> 24, 255u) << p.x << "," << p.y;
        }
        // Outside the surface: 0.
        EXPECT_EQ(run("pixel", {IVariant(kWidth), IVariant(0)}).toInt32(), 0);
    }
    IGraphicsSystem::Instance()->Shutdown();
    testsupport::stopFlushingWindow();
    window.reset();
}

} // namespace sysnativesonxvfbtest
