// The log-off scene on a real screen: its panel and message drawn through the graphics system onto a
// 1024 x 768 desktop, shown in a window of a private X server (llvmpipe) and captured with ImageMagick's
// `import`. Outside the message's box the picture is Cairo's panel (rounded 460 x 220, radius 10, white, a
// 2-pixel black frame) centred on the world origin's stage position, with the desktop around it; the box
// holds the message's dark pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "AppFramework/Communication/LogoffScene.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/ImageCompare.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"
#include "TestSupport/XvfbServer.h"
#include "TestSupport/XvfbWindow.h"

namespace logoffonxvfbtest {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The world origin on the stage, and the message's box around it.
constexpr int kOriginX = kWidth / 2;
constexpr int kOriginY = kHeight / 2;
constexpr int kBoxX0 = kOriginX - 110, kBoxY0 = kOriginY - 20, kBoxX1 = kOriginX + 110, kBoxY1 = kOriginY + 20;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LogoffOnXvfb, ThePanelIsCairosAndTheMessageIsDrawnInIt) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    testsupport::ScopedTempDir dir;
    std::string error;
    ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
    std::unique_ptr<Platform::GLWindow> window = Platform::GLWindow::Create("logoff", kWidth, kHeight, error);
    ASSERT_NE(window, nullptr) << error;
    ASSERT_TRUE(testsupport::flushIntoWindow(window.get()));
    ASSERT_NE(window->Renderer().find("llvmpipe"), std::string::npos) << window->Renderer();
    // The graphics system gives the commune its drawers and the message its fonts.
    IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
    ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(kWidth, kHeight, kPix32), 0);

    runtimefakes::RecordingMachine machine;
    runtimefakes::TestRuntime runtime;
    auto* scene = new LogoffScene();
    runtime.SubmitDesktopScene(scene, true);
    {
        std::unique_ptr<IArtistCommune> commune(IGraphicsSystem::Instance()->CreateCommune(
            kWidth, kHeight, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
        IRGB desktop(0x30, 0x60, 0x90);
        commune->GetCanvas()->Clear(&desktop);
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform.SetViaParameters(float(kOriginX), float(kOriginY), 0, 1, 1);
        scene->GetContentGroup()->WorldBoundsTraversal(bounds);
        {
            IDrawContext ctx(commune.get(), nullptr, tRect<int>(0, 0, kWidth, kHeight));
            scene->GetContentGroup()->DrawTraversal(ctx);
        }

        // The desktop shown in the window.
        const std::string shot = dir / "shot.png", masked = dir / "masked.png", rgb = dir / "box.rgb",
                          reference = dir / "reference.png";
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Communication/logoff_panel_reference.py"),
                                 reference, std::to_string(kOriginX), std::to_string(kOriginY), "48", "96", "144",
                                 std::to_string(kBoxX0), std::to_string(kBoxY0), std::to_string(kBoxX1),
                                 std::to_string(kBoxY1)});
        const std::string box = "rectangle " + std::to_string(kBoxX0) + "," + std::to_string(kBoxY0) + " " +
                                std::to_string(kBoxX1 - 1) + "," + std::to_string(kBoxY1 - 1);
        double differing = -1;
        ASSERT_TRUE(testsupport::showAndCapture(*window, commune->GetCanvas(), kWidth, kHeight, "png:" + shot, [&] {
            testsupport::runProgram({"convert", shot, "-fill", "rgb(48,96,144)", "-draw", box, masked});
            differing = testsupport::differingPixels(masked, reference, "10");
            return differing >= 0 && differing <= 400;
        }));
        // Antialiasing of the rounded corners: a few hundred pixels at most of the 1024 x 768.
        EXPECT_GE(differing, 0.0);
        EXPECT_LE(differing, 400.0);

        // The message's box holds dark pixels (the text is black on the white panel).
        testsupport::runProgram({"convert", shot, "-crop",
                                 std::to_string(kBoxX1 - kBoxX0) + "x" + std::to_string(kBoxY1 - kBoxY0) + "+" +
                                     std::to_string(kBoxX0) + "+" + std::to_string(kBoxY0),
                                 "-depth", "8", "rgb:" + rgb});
        const std::string pixels = readBytes(rgb);
        ASSERT_EQ(pixels.size(), size_t(kBoxX1 - kBoxX0) * size_t(kBoxY1 - kBoxY0) * 3);
        int dark = 0;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3)
            dark += uint8_t(pixels[i]) < 80 && uint8_t(pixels[i + 1]) < 80 && uint8_t(pixels[i + 2]) < 80;
        EXPECT_GT(dark, 100);
    }
    runtime.PurgeAllScenes();
    IGraphicsSystem::Instance()->Shutdown();
    testsupport::stopFlushingWindow();
    window.reset();
    // The video must not outlive the test's X server.
    Platform::QuitShellEvents();
}

} // namespace logoffonxvfbtest
