// The multi-line edit on a real screen: drawn through the graphics system (Cairo fonts) under its parent's
// transform rotated by 30 degrees, with scaling and rotation off, shown in a window of a private X server
// (llvmpipe) and captured with ImageMagick's `import`. The edit's box stays upright and unrotated around the
// transformed centre, filled with its ControlBGColor and nothing drawn outside it; its text runs level and
// wraps inside the box; the selected word is drawn in inverse video (the selection effect is built over the
// grey 0xFFABABAB, and each text run puts its own colours in, inverted).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Video/AVideoCard.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"
#include "TestSupport/XvfbServer.h"
#include "TestSupport/XvfbWindow.h"

namespace mleonxvfbtest {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The parent's transform puts the edit's centre here; the upright box is 200 x 80 around it.
constexpr int kCentreX = 320, kCentreY = 240;
constexpr int kX0 = kCentreX - 100, kY0 = kCentreY - 40, kX1 = kCentreX + 100, kY1 = kCentreY + 40;

struct Rgb {
    int r, g, b;
};

class Shot {
public:
    explicit Shot(const std::string& rgbPath) {
        std::ifstream in(rgbPath, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool complete() const { return m_bytes.size() == size_t(kWidth) * kHeight * 3; }
    Rgb at(int x, int y) const {
        const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
        return {uint8_t(m_bytes[i]), uint8_t(m_bytes[i + 1]), uint8_t(m_bytes[i + 2])};
    }

private:
    std::string m_bytes;
};

bool near(const Rgb& c, int r, int g, int b) {
    return std::abs(c.r - r) <= 3 && std::abs(c.g - g) <= 3 && std::abs(c.b - b) <= 3;
}

TEST(MultiLineEditOnXvfb, UprightClippedTextWithItsSelection) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    testsupport::ScopedTempDir dir;
    std::string error;
    ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
    std::unique_ptr<Platform::GLWindow> window = Platform::GLWindow::Create("edit", kWidth, kHeight, error);
    ASSERT_NE(window, nullptr) << error;
    ASSERT_TRUE(testsupport::flushIntoWindow(window.get()));
    IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
    ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(kWidth, kHeight, kPix32), 0);
    TextEdits::Install();
    {
        IRuntime runtime;
        UIMultiLineEdit edit;
        edit.SetWorldRect(tRect<float>(-100, -40, 100, 40), true);
        for (auto [info, value] : {std::pair{&g_PropDef_AllowScalingAndRotation, IVariant(false)},
                                   std::pair{&g_PropDef_ControlBGColor, IVariant("200,230,255,255")},
                                   std::pair{&g_PropDef_AcceptCursor, IVariant(true)}}) {
            std::vector<IProperty> list{IProperty(nullptr, info, value)};
            auto it = list.begin(), end = list.end();
            static_cast<ISceneGNode&>(edit).Set(it, end);
        }
        edit.SetMleText(L"Hello world, a long line that runs past the right edge of the box");
        edit.MoveCursor(TCursor(0, 0)); // the insertion leaves the caret at the end
        edit.OnFocusChange(true);
        edit.SetSelection(TSelection(6, 11));

        std::unique_ptr<IArtistCommune> commune(IGraphicsSystem::Instance()->CreateCommune(
            kWidth, kHeight, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
        IRGB desktop(0x30, 0x60, 0x90);
        commune->GetCanvas()->Clear(&desktop);
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform.SetViaParameters(float(kCentreX), float(kCentreY), 30, 1, 1);
        edit.WorldBoundsTraversal(bounds);
        {
            IDrawContext ctx(commune.get(), nullptr, tRect<int>(0, 0, kWidth, kHeight));
            ASSERT_TRUE(edit.DrawTraversal(ctx));
        }
        edit.SetReadOnly(true); // gives the caret back before the runtime goes

        const std::string rgb = dir / "shot.rgb";
        bool shown = false;
        ASSERT_TRUE(testsupport::showAndCapture(*window, commune->GetCanvas(), kWidth, kHeight, "rgb:" + rgb, [&] {
            const Shot shot(rgb);
            shown = shot.complete() && near(shot.at(kX0 + 3, kY1 - 3), 200, 230, 255);
            return shown;
        }));
        ASSERT_TRUE(shown) << "the edit's background never showed";
        if (const char* keep = std::getenv("MLE_SHOT"))
            testsupport::runProgram({"convert", "-size", "640x480", "-depth", "8", "rgb:" + rgb, keep});
        const Shot shot(rgb);

        // Upright: the four inner corners of the unrotated box are the background (a rotated box leaves them
        // out); clipped: just outside each, the desktop.
        for (auto [x, y] : {std::pair{kX0 + 2, kY0 + 20}, std::pair{kX1 - 3, kY0 + 20}, std::pair{kX0 + 2, kY1 - 3},
                            std::pair{kX1 - 3, kY1 - 3}}) {
            EXPECT_TRUE(near(shot.at(x, y), 200, 230, 255)) << x << "," << y;
        }
        for (auto [x, y] : {std::pair{kX0 - 2, kCentreY}, std::pair{kX1 + 1, kCentreY},
                            std::pair{kCentreX, kY0 - 2}, std::pair{kCentreX, kY1 + 1}, std::pair{kX1 + 40, kY0 + 8}}) {
            EXPECT_TRUE(near(shot.at(x, y), 0x30, 0x60, 0x90)) << x << "," << y;
        }

        // The text: dark pixels within the box, in a band of two rows (the long line wraps). The selected
        // word lies on a solid dark fill: a run of dark pixels longer than any glyph makes.
        int top = kHeight, bottom = -1, longestDark = 0;
        for (int y = kY0; y < kY1; ++y) {
            int dark = 0;
            for (int x = kX0; x < kX1; ++x) {
                const Rgb c = shot.at(x, y);
                if (c.r < 90 && c.g < 90 && c.b < 90) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
                dark = c.r < 40 && c.g < 40 && c.b < 40 ? dark + 1 : 0;
                longestDark = std::max(longestDark, dark);
            }
        }
        ASSERT_GE(bottom, top) << "no text drawn";
        EXPECT_LT(bottom - top, 40) << "two level rows, not a slanted line";
        EXPECT_GT(longestDark, 20) << "the selection's inverse video";
    }
    IGraphicsSystem::Instance()->Shutdown();
    testsupport::stopFlushingWindow();
    window.reset();
    // The video must not outlive the test's X server.
    Platform::QuitShellEvents();
}

} // namespace mleonxvfbtest
