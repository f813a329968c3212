/*
 * Checks the video cards, the search for a display mode, the resolution data and the window
 * record, mostly against displays made up by the tests. Such a test passes its descriptions to
 * IVideoMgr_SDL::SetDisplays, and the managers build their cards from that shared list, which the
 * fixture resets afterwards. The window tests touch state shared by the whole process, such as the
 * event handler and the cursor's show count, so they undo their changes at the end. The last test
 * takes its displays from an Xvfb server and compares them with what xrandr prints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "AppFramework/GRAPHICS/Video/IVideoMgr_SDL.h"
#include "Platform/Displays.h"
#include "Platform/GLWindow.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/XvfbServer.h"
#include "Utils/System/ResolutionDataSource.h"

namespace videocardtest {

using Platform::DisplayDescription;
using Platform::DisplayMode;

// Describes a display whose modes and current mode could both be read. A mode is given as width,
// height, bits per pixel and refresh rate. The current mode does not have to be one of the listed
// modes.
DisplayDescription display(int id, std::vector<DisplayMode> modes,
                           DisplayMode current = {1280, 800, 32, 60}) {
    DisplayDescription d;
    d.id = id;
    d.modesRead = true;
    d.modes = std::move(modes);
    d.hasCurrentMode = true;
    d.currentMode = current;
    return d;
}

// Installs fake displays for one test and forgets them afterwards.
class FakeDisplays : public testing::Test {
protected:
    void TearDown() override { IVideoMgr_SDL::ResetDisplays(); }
};

TEST(VideoCard, PixelFormatsAndDepths) {
    for (auto [format, bits] : {std::pair{kPixPalette8, 8},
                                {kPix555, 15},
                                {kPix565, 16},
                                {kPix24, 24},
                                {kPix32, 32},
                                {kPix32Alpha, 32},
                                {kPixRLE8, 0},
                                {kPixUseCurrent, 0},
                                {kOtherPixelFormat, 0}})
        EXPECT_EQ(AVideoCard::PixFormatToBPP(format), bits) << toString(format);
    // This is not the full reverse of the table above: 15 bits does not lead back to kPix555, and
    // 32 bits gives kPix32, never kPix32Alpha.
    for (auto [bits, format] : {std::pair{8, kPixPalette8},
                                {15, kOtherPixelFormat},
                                {16, kPix565},
                                {24, kPix24},
                                {32, kPix32},
                                {0, kOtherPixelFormat},
                                {64, kOtherPixelFormat}})
        EXPECT_EQ(AVideoCard::BPPToPixFormat(bits), format) << bits;
}

TEST(VideoCard, ModeSearch) {
    struct Case {
        const char* name;
        std::vector<IVideoModeDesc> modes;
        int width, height;
        int found;
        bool exact;
    };
    // For 1280 by 720, 1920 by 1080 beats the nearer 1024 by 768 because it has the same 16:9
    // shape. Between two modes of equal shape the nearer wins: 1280 by 800 is 80 rows off, 1440 by
    // 900 is further in both directions. 1300 and 1260 are both 20 columns off, so the earlier one
    // stays. A mode of height 0 leads to -1 even with 1024 by 768 after it.
    const std::vector<Case> cases = {
        {"nearest by distance", {{1280, 800, 32, 60}, {1440, 900, 32, 60}}, 1280, 720, 0, false},
        {"the request's aspect ratio wins", {{1024, 768, 32, 60}, {1920, 1080, 32, 60}}, 1280, 720, 1, false},
        {"first exact of two refresh rates",
         {{800, 600, 32, 60}, {1280, 800, 32, 60}, {1280, 800, 32, 75}},
         1280,
         800,
         1,
         true},
        {"no modes", {}, 1280, 800, -1, false},
        {"a zero height drops the candidate", {{800, 0, 32, 60}, {1024, 768, 32, 60}}, 640, 480, -1, false},
        {"tie keeps the candidate", {{1300, 720, 32, 60}, {1260, 720, 32, 60}}, 1280, 720, 0, false},
        {"exact later wins",
         {{1024, 768, 32, 60}, {1280, 720, 32, 60}, {1280, 720, 32, 50}},
         1280,
         720,
         1,
         true},
    };
    for (const Case& c : cases) {
        // Starts as true so that the inexact cases pass only if FindMode itself writes false.
        bool exact = true;
        EXPECT_EQ(IVideoCard_SDL::FindMode(c.modes, c.width, c.height, exact), c.found) << c.name;
        EXPECT_EQ(exact, c.exact) << c.name;
    }
}

TEST_F(FakeDisplays, CardsListModesAndAnswerModeQuestions) {
    // Display 0 lists 1280 by 800 at two refresh rates, which must stay two separate modes on its
    // card.
    IVideoMgr_SDL::SetDisplays({display(0, {{1280, 800, 32, 60}, {1280, 800, 32, 75}, {1024, 768, 32, 60}}),
                                display(1, {{640, 480, 32, 59}}, {640, 480, 32, 59})});
    testsupport::LogCapture log;
    IVideoMgr_SDL manager;
    std::vector<IVideoCardDesc*>& cards = manager.GetVideoCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->m_driverName, "0");
    EXPECT_EQ(cards[0]->m_description, "Default Display");
    ASSERT_EQ(cards[0]->m_modes.size(), 3u);
    EXPECT_EQ(cards[0]->m_modes[1].m_refreshRate, 75);
    EXPECT_EQ(cards[0]->m_modes[1].m_bitsPerPixel, 32);
    EXPECT_EQ(cards[1]->m_driverName, "1");

    // GetPrimary hands over a raw pointer that the caller has to delete, so it goes straight into
    // a unique_ptr. The card's size and format come from the current mode of display 0, 1280 by
    // 800 at 32 bits.
    std::unique_ptr<AVideoCard> card(manager.GetPrimary());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetWidth(), 1280);
    EXPECT_EQ(card->GetHeight(), 800);
    EXPECT_EQ(card->GetPixelFormat(), kPix32);
    for (PixelFormat_t format : {kPix32, kPix24, kPix565})
        EXPECT_EQ(card->CanDisplayMode(1280, 800, format), 0) << "whatever the format";
    // 0 means the mode can be shown and 1 that it cannot. 1280 by 720 is not in the list, so the
    // request is logged together with the nearest mode, 1280 by 800.
    EXPECT_EQ(card->CanDisplayMode(1280, 720, kPix32), 1);
    EXPECT_FALSE(log.matching("Cannot display mode: w=1280 h=720 bpp=32").empty());
    EXPECT_FALSE(log.matching("    1280 x 800 bpp=32 refresh=60  ").empty()) << "the closest mode is logged";
    EXPECT_EQ(card->SetFullScreenMode(1024, 768, kPix32, 60), 0) << "no resolution changes: nothing done";
    EXPECT_FALSE(card->AllowResolutionChanges());
    EXPECT_EQ(card->RestoreMode(), 0);
    // Shows that the accepted requests above went through without a complaint in the log.
    EXPECT_TRUE(log.matching("Video mode not Supported").empty());
}

TEST_F(FakeDisplays, ModeListsAreLoggedOnlyByTheFirstCardList) {
    DisplayDescription unreadable = display(1, {});
    // An empty list alone would only mean a display without modes; this flag says that reading
    // them failed.
    unreadable.modesRead = false;
    IVideoMgr_SDL::SetDisplays({display(0, {{1024, 768, 32, 60}}), unreadable});
    testsupport::LogCapture log;
    {
        // The first manager lives in its own block and is gone before the second one is made, so
        // the single log line cannot be explained by a manager remembering that it has logged.
        IVideoMgr_SDL manager;
        EXPECT_EQ(manager.GetVideoCards().size(), 1u) << "a display whose modes cannot be read has no card";
        // The monitor list still counts both displays, although only one of them has a card.
        EXPECT_EQ(manager.GetVideoMonitorList().size(), 2u);
    }
    IVideoMgr_SDL second;
    EXPECT_EQ(second.GetVideoCards().size(), 1u);
    // The capture spans both managers, so one match means the second card list logged nothing. The
    // numbers in the text are display 0 and its one mode.
    EXPECT_EQ(log.matching("Display 0 1 modes:").size(), 1u);
    EXPECT_EQ(log.matching("Display mode is invalid").size(), 1u);
}

TEST_F(FakeDisplays, NoDisplayNoPrimaryCard) {
    IVideoMgr_SDL::SetDisplays({});
    IVideoMgr_SDL manager;
    EXPECT_EQ(manager.GetPrimary(), nullptr);
    // Odd starting values, so that any write would show.
    int w = 7, h = 8, r = 9;
    IVideoMgr_SDL::GetCurrentResolution(0, w, h, r);
    EXPECT_EQ(w, 7) << "nothing written without a current mode";
}

TEST_F(FakeDisplays, ResolutionData) {
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        OS::MMInfo::Resolution min, max;
        bool has1024x768, has1280x720;
    };
    // Without modes the results keep their extremes, 0xFFFF for the smallest and 0 for the
    // largest. Height is compared before width: 1024 by 768 counts as larger than 1280 by 720
    // because 768 is above 720, and width decides only between equal heights, as with 1280 and
    // 1440 at 800.
    const std::vector<Case> cases = {
        {"no modes", {}, {0xFFFF, 0xFFFF}, {0, 0}, false, false},
        {"same height, wider is larger",
         {{1280, 800, 32, 60}, {1440, 800, 32, 60}},
         {1280, 800},
         {1440, 800},
         false,
         false},
        {"flags",
         {{1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}},
         {800, 600},
         {1024, 768},
         true,
         true},
    };
    // Needed only for what its construction sets up: GetResolutionData is a free function and is
    // given no manager.
    IVideoMgr_SDL installsTheSource;
    for (const Case& c : cases) {
        // The list is replaced while the manager exists, and the next call must answer from the
        // new one. The current mode, 1920 by 1080, is in none of the lists, so it cannot have been
        // taken from them.
        IVideoMgr_SDL::SetDisplays({display(0, c.modes, {1920, 1080, 32, 60})});
        OS::MMInfo::Resolution minRes, maxRes, curRes;
        // Both start as true, so the cases that expect false show that the flags are written.
        bool has1024 = true, has1280 = true;
        GetResolutionData(minRes, maxRes, curRes, has1024, has1280);
        EXPECT_EQ(minRes.width, c.min.width) << c.name;
        EXPECT_EQ(minRes.height, c.min.height) << c.name;
        EXPECT_EQ(maxRes.width, c.max.width) << c.name;
        EXPECT_EQ(maxRes.height, c.max.height) << c.name;
        EXPECT_EQ(has1024, c.has1024x768) << c.name;
        EXPECT_EQ(has1280, c.has1280x720) << c.name;
        EXPECT_EQ(curRes.width, 1920) << c.name;
        EXPECT_EQ(curRes.height, 1080) << c.name;
    }
}

TEST(Window, RecordDefaultsAndSettings) {
    IWindow_SDL window;
    EXPECT_TRUE(window.Create("title", 640, 480));
    EXPECT_EQ(window.GetContentWidth(), 640);
    EXPECT_EQ(window.GetBorderColor().GetPacked(), 0xFF000000u);
    EXPECT_EQ(window.GetCursor(), 1);
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_FALSE(window.IsDoubleBuffered());
    EXPECT_FALSE(window.SetFramePosition(3, 4));
    EXPECT_TRUE(window.SetContentDimensions(3, 4));
    EXPECT_EQ(window.GetHWND(), nullptr);
    window.SwitchToFullscreen();
    EXPECT_TRUE(window.IsFullScreen());
    window.SwitchToWindowed();
    EXPECT_FALSE(window.IsFullScreen());
    // A made-up address that is only stored and compared, never followed.
    auto* queue = reinterpret_cast<IEventQueue*>(0x40);
    // SetEventSink answers the sink it replaces: null the first time, and this queue when it is
    // taken out again below. The handler is shared by the whole process, so the made-up pointer
    // must not stay in it.
    EXPECT_EQ(window.SetEventSink(queue), nullptr);
    EXPECT_EQ(IEventHandler_SDL::Instance().m_queue, queue);
    EXPECT_EQ(IEventHandler_SDL::Instance().m_window, &window);
    EXPECT_EQ(window.SetEventSink(nullptr), queue);
}

// The shell's hooks, recording what reached them.
std::vector<int> g_cursorTypes;
int g_hiddenEvents = 0;
// The hooks are plain functions, so what they record has to live in the globals above.
void recordCursorType(MCursorType_t type) {
    g_cursorTypes.push_back(type);
}
void recordHidden(IEventQueue*) {
    ++g_hiddenEvents;
}

TEST(Window, CursorShowCountFollowsSdl) {
    // SDL reads this variable when its video part starts, so it must be set before the subsystem
    // below is created. The dummy driver needs no real display.
    testsupport::ScopedEnv driver("SDL_VIDEODRIVER", std::string("dummy"));
    Platform::VideoSubsystem video;
    ASSERT_TRUE(video.ok());
    // Brings the window's own count and SDL's cursor to a known start, shown, whatever ran before.
    IWindow_SDL::ResetCursorShowCountForTest();
    Platform::ShowCursor(1);
    g_cursorTypes.clear();
    g_hiddenEvents = 0;
    SetGlobalSetCursorCB(&recordCursorType);
    SetCursorHiddenCB(&recordHidden);
    IWindow_SDL window;
    auto* queue = reinterpret_cast<IEventQueue*>(0x40);
    window.SetEventSink(queue);

    struct Step {
        int type;
        int count;
        int shown;
        int hiddenEvents;
    };
    // Type -1 hides the cursor and raises one hidden event; a second -1 finds the count at 0 and
    // raises none. Type 1 shows it again, and type 3 leaves the count at 1 instead of adding to
    // it. The last -1 therefore hides it for real and brings the events to 2.
    for (const Step& step :
         {Step{-1, 0, 0, 1}, Step{-1, 0, 0, 1}, Step{1, 1, 1, 1}, Step{3, 1, 1, 1}, Step{-1, 0, 0, 2}}) {
        window.ChangeCursor(step.type);
        EXPECT_EQ(IWindow_SDL::GetCursorShowCount(), step.count) << step.type;
        // An argument of -1 asks SDL for the cursor's state without changing it.
        EXPECT_EQ(Platform::ShowCursor(-1), step.shown) << step.type;
        EXPECT_EQ(g_hiddenEvents, step.hiddenEvents) << step.type;
    }
    // The type hook runs at every change, also for the repeated -1 that raised no hidden event.
    EXPECT_EQ(g_cursorTypes, (std::vector<int>{-1, -1, 1, 3, -1}));
    EXPECT_EQ(window.GetCursor(), 1) << "the stored type does not change";
    // The sink and both hooks outlive this window unless they are withdrawn, so they are cleared
    // before another test can run into them.
    window.SetEventSink(nullptr);
    SetGlobalSetCursorCB(nullptr);
    SetCursorHiddenCB(nullptr);
    Platform::ShowCursor(1);
    IWindow_SDL::ResetCursorShowCountForTest();
}

TEST_F(FakeDisplays, ListedModesAgreeWithXrandrUnderXvfb) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    // Has to come after the server is up, since it reads the displays that are there at that
    // moment.
    IVideoMgr_SDL::CaptureDisplays();
    IVideoMgr_SDL manager;
    std::vector<IVideoCardDesc*>& cards = manager.GetVideoCards();
    ASSERT_FALSE(cards.empty());
    // Only sizes are kept, so modes that differ just in refresh rate fall together, as they do on
    // xrandr's side.
    std::set<std::pair<int, int>> listed;
    for (const IVideoModeDesc& mode : cards[0]->m_modes)
        listed.insert({mode.m_width, mode.m_height});

    const std::string out = testsupport::runProgram({"xrandr", "--display", server.display()});
    std::set<std::pair<int, int>> xrandr;
    std::pair<int, int> current{0, 0};
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // xrandr indents its mode lines, while the lines naming the screen and its outputs start
        // at the first column.
        if (line.empty() || line[0] != ' ')
            continue;
        int w = 0, h = 0;
        if (std::sscanf(line.c_str(), " %dx%d", &w, &h) == 2) {
            xrandr.insert({w, h});
            // xrandr puts a star beside the rate in use, which makes this size the current one.
            if (line.find('*') != std::string::npos)
                current = {w, h};
        }
    }
    // Without this check, output that could not be parsed would surface only as a confusing
    // difference between the two sets.
    ASSERT_FALSE(xrandr.empty()) << out;
    EXPECT_EQ(listed, xrandr) << out;
    std::unique_ptr<AVideoCard> card(manager.GetPrimary());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(std::pair(card->GetWidth(), card->GetHeight()), current);
}

} // namespace videocardtest
