// The runtime's frame graphics over the graphics system (off-screen compose canvas): which frames draw the
// window and with which clip rectangle, marks made between frames, switching strategies by id, and the
// outline of redrawn areas that the runtime's key shortcut turns on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AppFramework/Framework/App/SystemFrameGraphics.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Events/IEventQueue.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/System/OS.h"

namespace systemframegraphicstest {

// A window that records the clip rectangle of each draw.
class RecordingWindow : public MGroup {
public:
    RecordingWindow() : MGroup("Window") {}
    bool DrawTraversal(IDrawContext& context) override {
        clips.push_back(context.GetClipRect());
        return true;
    }
    std::vector<tRect<int>> clips;
};

class SystemFrameGraphicsTest : public testing::Test {
protected:
    void SetUp() override {
        IGraphicsSystem* system = IGraphicsSystem::Instance();
        system->Initialize({"Skia"}, new testsupport::StillVideoCard());
        ASSERT_EQ(system->SetNoDisplayMode(64, 48, kPix32), 0);
        FrameGraphics::install(&m_graphics);
        IFrameDrawHooks::Install(&m_hooks);
    }
    void TearDown() override {
        FrameGraphics::install(nullptr);
        IFrameDrawHooks::Install(nullptr);
        IGraphicsSystem::Instance()->Shutdown();
    }
    // One frame as the runtime runs it; `marks` are made during the frame.
    void frame(ISceneGNode* window, const std::vector<tRect<int>>& marks = {}) {
        FrameGraphics& graphics = FrameGraphics::installed();
        FrameUpdateStrategy* strategy = graphics.GetUpdateStrategy();
        ASSERT_NE(strategy, nullptr);
        strategy->StartOfFrame(graphics.GetDrawingCommune(), window);
        graphics.MarkAsDirty(marks);
        strategy->EndOfFrame();
        graphics.SendSurfaceNotifications();
        graphics.UpdatePrimary();
        strategy->CleanupAtEndOfFrame();
    }

    SystemFrameGraphics m_graphics{*IGraphicsSystem::Instance()};
    SceneFrameDrawHooks m_hooks;
    RecordingWindow m_window;
};

TEST_F(SystemFrameGraphicsTest, FramesDrawTheWindowWhereTheyAreDirty) {
    const tRect<int> whole(0, 0, 64, 48);
    frame(&m_window); // the first frame is drawn whole
    ASSERT_EQ(m_window.clips.size(), 1u);
    EXPECT_EQ(m_window.clips[0], whole);

    frame(&m_window); // nothing changed
    EXPECT_EQ(m_window.clips.size(), 1u);

    frame(&m_window, {tRect<int>(10, 10, 20, 20)}); // grown by 3 pixels
    ASSERT_EQ(m_window.clips.size(), 2u);
    EXPECT_EQ(m_window.clips[1], tRect<int>(7, 7, 23, 23));

    // Marked between two frames (a new viewport, a scene change): drawn by the next frame.
    m_graphics.MarkWholeFrameDirty();
    frame(&m_window);
    ASSERT_EQ(m_window.clips.size(), 3u);
    EXPECT_EQ(m_window.clips[2], whole);

    // Without a window nothing is drawn, and the marks of that frame are not carried over.
    frame(nullptr, {whole});
    frame(&m_window);
    EXPECT_EQ(m_window.clips.size(), 3u);
}

TEST_F(SystemFrameGraphicsTest, StrategiesAreChosenById) {
    m_graphics.SetUpdateStrategy(1);
    AUpdateStrategy* fullscreen = IGraphicsSystem::Instance()->GetUpdateStrategy();
    ASSERT_NE(fullscreen, nullptr);
    EXPECT_EQ(fullscreen->GetStrategyID(), 1);
    m_graphics.SetUpdateStrategy(1); // the same kind stays
    EXPECT_EQ(IGraphicsSystem::Instance()->GetUpdateStrategy(), fullscreen);

    // Full screen: the whole frame whenever anything was marked.
    frame(&m_window, {tRect<int>(1, 1, 2, 2)});
    ASSERT_EQ(m_window.clips.size(), 1u);
    EXPECT_EQ(m_window.clips[0], tRect<int>(0, 0, 64, 48));

    m_graphics.SetUpdateStrategy(4); // none: nothing is drawn
    frame(&m_window, {tRect<int>(1, 1, 2, 2)});
    EXPECT_EQ(m_window.clips.size(), 1u);
}

// The shortcut bound to "DbgToggleUpdateAreas" outlines what the next frames redraw, in the outline colours,
// on the compose canvas; turned off, the next frame redraws everything (the outlines go). The runtime's own
// setting reads and sets the same flag, which stays across a change of strategy.
TEST_F(SystemFrameGraphicsTest, TheUpdateAreasShortcutOutlinesRedrawnAreas) {
    IRuntime runtime;
    QXString<char> definition("<Ctrl-u>  DbgToggleUpdateAreas");
    ASSERT_TRUE(runtime.GetKeyShortcuts().AddShortcut(definition));
    auto press = [&runtime] {
        runtime.GetEventQueue().HandleEvent(
            new IEvent(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, 'U', IEvent::kModCtrl, false, 0, 0));
        runtime.GetEventQueue().HandleEvent(new IEvent(IEvent::kButtonReleased, IEvent::kSubtypeKeyboard, 'U',
                                                       IEvent::kModCtrl, false, 0, 0));
        runtime.processEvents();
    };
    // The outline pixels in rows 6 to 8 over the columns of the marked area (grown by 3).
    auto outlined = [] {
        ACanvas* canvas = IGraphicsSystem::Instance()->GetRenderSurface();
        const uint8_t* pixels = canvas->GetPtr(true, kMemoryRead);
        int found = 0;
        for (int y = 6; y <= 8; ++y)
            for (int x = 6; x <= 24; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, pixels + y * canvas->GetStride() + x * 4, 4);
                for (uint32_t colour : AUpdateStrategy::arLineColors)
                    found += pixel == colour ? 1 : 0;
            }
        canvas->ReturnPtr();
        return found;
    };
    frame(&m_window);
    frame(&m_window, {tRect<int>(10, 10, 20, 20)});
    EXPECT_EQ(outlined(), 0);
    EXPECT_FALSE(runtime.DbgIsShowingBlitRects());

    press();
    EXPECT_TRUE(runtime.DbgIsShowingBlitRects());
    frame(&m_window, {tRect<int>(10, 10, 20, 20)});
    EXPECT_GE(outlined(), 16) << "the top edge of the redrawn area";

    const size_t drawn = m_window.clips.size();
    press();
    EXPECT_FALSE(runtime.DbgIsShowingBlitRects());
    frame(&m_window);
    ASSERT_EQ(m_window.clips.size(), drawn + 1) << "the whole frame is drawn again";
    EXPECT_EQ(m_window.clips.back(), tRect<int>(0, 0, 64, 48));

    runtime.DbgShowBlitRects(true);
    m_graphics.SetUpdateStrategy(1);
    EXPECT_TRUE(runtime.DbgIsShowingBlitRects()) << "kept by the next strategy";
    runtime.DbgShowBlitRects(false);
    EXPECT_FALSE(IGraphicsSystem::Instance()->GetUpdateStrategy()->GetDebug());
}

// The snapshot key's file: the render surface as a BMP that ImageMagick reads at the canvas size, in the data
// directory, next to an existing snapshot that stays as it was.
TEST_F(SystemFrameGraphicsTest, SnapshotIsABmpOfTheRenderSurfaceAndNeverOverwrites) {
    frame(&m_window);
    testsupport::ScopedTempDir dir;
    QXString<char> saved;
    OS_GetSystemAppDataDir(saved);
    OS_SetSystemAppDataDir(QXString<char>(dir.path().c_str()));
    testsupport::writeFile(dir.path() + "/_0.bmp", "old");
    {
        IRuntime runtime;
        runtime.TakeSnapshot();
    }
    OS_SetSystemAppDataDir(saved);
    EXPECT_EQ(testsupport::readFile(dir.path() + "/_0.bmp"), "old");
    EXPECT_EQ(testsupport::runProgram({"identify", "-format", "%w %h %m", dir.path() + "/_1.bmp"}),
              "64 48 BMP3");
}

TEST(SystemFrameGraphicsWithoutCanvas, HasNoStrategyAndNoCommune) {
    IGraphicsSystem::Instance()->Shutdown();
    SystemFrameGraphics graphics(*IGraphicsSystem::Instance());
    EXPECT_EQ(graphics.GetUpdateStrategy(), nullptr);
    EXPECT_EQ(graphics.GetDrawingCommune(), nullptr);
    graphics.SetUpdateStrategy(1);
    graphics.MarkWholeFrameDirty();
    graphics.SendSurfaceNotifications();
    graphics.UpdatePrimary();
}

} // namespace systemframegraphicstest
