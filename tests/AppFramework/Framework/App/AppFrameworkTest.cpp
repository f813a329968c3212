// The application framework's display placement, renderer and audio lists, and the runtime's shutdown order.
#include <gtest/gtest.h>

#include <vector>

#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Values/IException.h"

namespace {

// The tests pin down framework arithmetic, configuration handling and shutdown by calling the real
// classes and comparing results with fixed numbers, lists and captured log lines. The two
// placement tests need no framework object, as they call static functions with rows of sizes. The
// configuration tests share a fixture whose chain is handed to a small concrete framework, so a
// value set in the chain steers what the framework lists or logs. The shutdown test replaces the
// group step of a runtime with a recorder and reads back the order.
struct AreaCase {
    int width, height, desktopWidth, desktopHeight;
    bool stretch;
    tRect<int> expected;
};

TEST(AppFrameworkDisplay, TheFrameIsCentredAndScaledInTheWindow) {
    // With stretching, the smaller of the two side ratios scales the frame: 1280/1024 is 1.25, so
    // 768 becomes 960 and (1024 - 960) / 2 leaves 32 above. Without it the frame keeps its size
    // and (1280 - 1024) / 2 gives 128. The 900-wide row checks rounding: 640 scales to 562.5, and
    // the edges land on whole pixels 102 and 665.
    const AreaCase cases[] = {
        {1280, 1024, 1024, 768, true, {0, 32, 1280, 992}},
        {1280, 1024, 1024, 768, false, {128, 128, 1152, 896}},
        {1024, 768, 1024, 640, true, {0, 64, 1024, 704}},
        {1024, 768, 1024, 768, true, {0, 0, 1024, 768}},
        {900, 768, 1024, 640, true, {0, 102, 900, 665}},
    };
    for (const AreaCase& c : cases) {
        const tRect<int> area =
            IAppFramework::computeDisplayArea(c.width, c.height, c.desktopWidth, c.desktopHeight, c.stretch);
        EXPECT_EQ(area.left, c.expected.left) << c.width << "x" << c.height;
        EXPECT_EQ(area.top, c.expected.top) << c.width << "x" << c.height;
        EXPECT_EQ(area.right, c.expected.right) << c.width << "x" << c.height;
        EXPECT_EQ(area.bottom, c.expected.bottom) << c.width << "x" << c.height;
    }
}

// Doubling accepts an exact fit: 800x600 becomes 1600x1200 on a 1200-high screen, leaving y at 0.
// On 1600x1100 the width fits twice but the height does not, so the size stays, x is (1600 - 800)
// / 2 = 400 and y is (1100 - 600) / 3 = 166, rounded down.
TEST(AppFrameworkDisplay, ADesktopWindowIsDoubledOnlyWhenBothSidesFitTwiceAndPlacedAThirdDown) {
    struct Case {
        int screenWidth, screenHeight, width, height, expectedWidth, expectedHeight, x, y;
    } cases[] = {
        {1920, 1200, 800, 600, 1600, 1200, 160, 0},
        {1600, 1100, 800, 600, 800, 600, 400, 166},
        {1280, 1024, 1024, 768, 1024, 768, 128, 85},
        {2048, 1400, 1024, 768, 1024, 768, 512, 210},
    };
    for (const Case& c : cases) {
        // Width and height go in as the wanted size and come back as the placed size. The position
        // starts at -1, which no row expects, so an output left unwritten fails the test.
        int width = c.width, height = c.height, x = -1, y = -1;
        IAppFramework::placeDesktopWindow(c.screenWidth, c.screenHeight, width, height, x, y);
        EXPECT_EQ(width, c.expectedWidth) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(height, c.expectedHeight) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(x, c.x) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(y, c.y) << c.screenWidth << "x" << c.screenHeight;
    }
}

class TestFramework : public IAppFramework {
public:
    explicit TestFramework(QX::ConfigChain* chain) : IAppFramework(0, nullptr, chain, "", nullptr) {}
    bool ShowLoginScreen(bool, bool) override { return true; }
    bool postLogin(bool, bool) override { return true; }
};

class AppFrameworkConfig : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so settings made in one test do not reach the
    // next.
    AppFrameworkConfig() { m_chain.insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_USER); }
    void set(const char* key, const char* value) { m_chain.insert("AppConfig", key, IVariant(value)); }
    QX::ConfigChain m_chain;
};

TEST_F(AppFrameworkConfig, TheAudioListEndsWithTheNativeBackEnd) {
    struct Case {
        const char* configured;
        std::vector<QXString<char>> expected;
    } cases[] = {
        {nullptr, {"NativeOS"}},
        {"Default", {"NativeOS"}},
        {"NativeOS", {"NativeOS"}},
        {"", {"NativeOS"}},
        {"SDL2", {"SDL2", "NativeOS"}},
    };
    // The rows share one chain, so the null row erases the key rather than relying on its place in
    // the table. A new framework per row is needed because the list is filled once and would keep
    // the previous row's answer.
    for (const Case& c : cases) {
        if (c.configured)
            set("AudioEngine", c.configured);
        else
            m_chain.erase("AppConfig", "AudioEngine");
        TestFramework framework(&m_chain);
        EXPECT_EQ(framework.GetAudioAPIs(), c.expected) << (c.configured ? c.configured : "(none)");
        // Comparing addresses shows that both calls return the same list object, not equal copies.
        EXPECT_EQ(&framework.GetAudioAPIs(), &framework.GetAudioAPIs()) << "filled once";
    }
}

TEST_F(AppFrameworkConfig, AnUnknownRendererIsLoggedAndReplacedByTheDefault) {
    set("RenderEngine", "Bogus");
    TestFramework framework(&m_chain);
    // Capturing starts after construction, so the counts below cover what prioritizeRenderers
    // logs.
    testsupport::LogCapture log;
    framework.prioritizeRenderers();
    ASSERT_FALSE(framework.GetRenderers().empty());
    EXPECT_EQ(framework.GetRenderers().front(), "Skia");
    EXPECT_EQ(log.matching("Requested renderer 'Bogus' is not available; using default").size(), 1u);
    // The fallback is also written back to the chain, so a later read no longer finds the unknown
    // name.
    EXPECT_EQ(m_chain.findValue("AppConfig", "RenderEngine", IVariant(), false).toString(), "Default");

    set("RenderEngine", "Skia");
    framework.prioritizeRenderers();
    EXPECT_EQ(framework.GetRenderers().front(), "Skia");
    // The count is still the one message from the first call, so the second call added none.
    EXPECT_EQ(log.matching("is not available").size(), 1u) << "a renderer the registry offers is kept";
}

TEST_F(AppFrameworkConfig, PausingWithoutARuntimeOnlyLogs) {
    TestFramework framework(&m_chain);
    testsupport::LogCapture log;
    framework.onPause(true);
    EXPECT_EQ(log.matching("App.onPause No RT!").size(), 1u);
    EXPECT_TRUE(framework.onPowerNotification(IWindowCallback::kPowerWillSleep));
    EXPECT_EQ(log.matching("Going to sleep, pausing...").size(), 1u);
    // False means the key is not consumed and the system may switch tasks; once switching is
    // disallowed, the same key returns true.
    EXPECT_TRUE(framework.onSpecialKey(kSpecialKeyTaskSwitch, 0, 0, 0) == false) << "task switching allowed";
    framework.SetAllowTaskSwitching(false);
    EXPECT_TRUE(framework.onSpecialKey(kSpecialKeyTaskSwitch, 0, 0, 0));
}

// A runtime whose shutdown groups are recorded; one group may throw.
class RecordingRuntime : public IRuntime {
public:
    // The group is recorded before the throw, so a failing group still appears in the list.
    void shutdownGroup(int group) override {
        groups.push_back(group);
        if (group == throwing)
            throw IException(IException::Code(7), "audio failed");
    }
    std::vector<int> groups;
    // Zero means that no group throws, since the groups run from 1 to 9.
    int throwing = 0;
};

TEST(RuntimeShutdown, GroupsRunInOrderAndAThrowingGroupSkipsTheRest) {
    {
        RecordingRuntime runtime;
        // Shutdown is called while the object is whole; during the base class destructor a virtual
        // call would no longer reach the recording override.
        runtime.Shutdown();
        EXPECT_EQ(runtime.groups, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        runtime.Shutdown();
        EXPECT_EQ(runtime.groups.size(), 9u) << "once";
    }
    testsupport::LogCapture log;
    RecordingRuntime runtime;
    runtime.throwing = 5;
    runtime.Shutdown();
    // Group 5 is the last entry, and the exception does not leave Shutdown: it ends as one log
    // line.
    EXPECT_EQ(runtime.groups, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(log.matching(" while shutting down.").size(), 1u);
}

} // namespace
