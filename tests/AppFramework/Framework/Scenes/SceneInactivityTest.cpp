// Scene inactivity on the scene clock and idle time on an injected wall clock: the 5000 ms timer fires once
// with 2, again 500 ms after a late key press or 5 s after the previous firing for an early one (both with
// 1); continuous pointer movement re-arms a fired timer, slow moves and double clicks do not; a 25-minute
// absence is reported whole after input is enabled again, and a learner who stays away is reported every 30
// s.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/RuntimePauseFakes.h"
#include "Supervisor/Api/SupervisorServices.h"

namespace sceneinactivitytest {

using namespace pausefakes;

int64_t g_wallSeconds = 0;
int64_t fakeWall() {
    return g_wallSeconds;
}
int64_t g_referenceMs = 0;
int64_t fakeReference() {
    return g_referenceMs;
}

class RecordingSupervisor : public supapi::SupervisorServices {
public:
    void HandleInactivity(int32_t seconds, bool resumed) override {
        m_reports.push_back(std::to_string(seconds) + (resumed ? "r" : ""));
    }
    std::vector<std::string> m_reports;
};

class SceneInactivity : public ::testing::Test {
protected:
    SceneInactivity() {
        g_wallSeconds = 1000000;
        IScene::SetWallClock(&fakeWall);
        supapi::SupervisorServices::install(&m_supervisor);
        m_scene = runtimefakes::makeLoadedScene(m_runtime, "Lesson");
        m_runtime.SubmitDesktopScene(m_scene, true);
        m_scene->SetDelegateName(IScene::kOnInactivity, QXString<char>("onIdle"));
        m_scene->SetInactivityTimeoutMS(5000);
        IScene::m_bIgnoreIdleTime = false;
        IScene::sm_lastIdleUpdate = 0;
        // The scene clock from 0 on a reference clock the test moves.
        ISimulationTime::SetReferenceClock(&fakeReference);
        g_referenceMs = 1;
        m_scene->GetSimulationTimeObj().Reset();
        m_machine.m_calls.clear();
    }
    ~SceneInactivity() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
        supapi::SupervisorServices::install(nullptr);
        IScene::SetWallClock(nullptr);
        ISimulationTime::SetReferenceClock(nullptr);
    }
    // Runs the scene's clock to `ms`.
    void at(int ms) {
        g_referenceMs = ms;
        m_scene->UpdateSimulation(ms);
    }
    void event(tEventType type) {
        IEvent e(type, IEvent::kSubtypeMouse, 0, 0, false, 0, 0);
        m_scene->onEventFilter(&e);
    }
    std::vector<std::string> firings() const {
        std::vector<std::string> found;
        for (const std::string& call : m_machine.callsTo("onIdle"))
            found.push_back(call.substr(call.find('(')));
        return found;
    }

    ArgumentMachine m_machine;
    runtimefakes::TestRuntime m_runtime;
    RecordingSupervisor m_supervisor;
    IScene* m_scene = nullptr;
};

struct Step {
    int ms;
    tEventType event; // -1: none
    std::vector<std::string> firedSoFar;
};

// Fires once with 2 after 5 s of nothing; a key press more than 5 s later fires once more, 500 ms after it,
// with 1.
TEST_F(SceneInactivity, TheFiveSecondTableWithALateKeyPress) {
    const std::vector<Step> steps = {
        {4000, -1, {}},
        {5000, -1, {}},
        {5001, -1, {"(2)"}},
        {9000, -1, {"(2)"}},
        {11000, IEvent::kKeyboardChar, {"(2)"}},
        {11500, -1, {"(2)"}},
        {11501, -1, {"(2)", "(1)"}},
        {20000, -1, {"(2)", "(1)"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        at(step.ms);
        if (step.event >= 0)
            event(step.event);
        EXPECT_EQ(firings(), step.firedSoFar);
    }
}

// A key press within 5 s of the firing keeps the base: the next firing is 5 s after the previous one, with 1.
TEST_F(SceneInactivity, TheFiveSecondTableWithAnEarlyKeyPress) {
    const std::vector<Step> steps = {
        {5001, -1, {"(2)"}},
        {8000, IEvent::kButtonPressed, {"(2)"}},
        {10001, -1, {"(2)"}},
        {10002, -1, {"(2)", "(1)"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        at(step.ms);
        if (step.event >= 0)
            event(step.event);
        EXPECT_EQ(firings(), step.firedSoFar);
    }
}

TEST_F(SceneInactivity, ContinuousMovesReArmSlowMovesAndDoubleClicksDoNot) {
    at(0);
    at(5001);
    ASSERT_EQ(firings().size(), 1u);
    EXPECT_TRUE(m_scene->HasInactivityFired());
    EXPECT_EQ(m_scene->GetTimeSinceLastActivity(), 0) << "fired";

    at(6000);
    event(IEvent::kPointerMoved);
    at(7000);
    event(IEvent::kPointerMoved); // 1 s apart: slow
    event(IEvent::kMultiClickPressed);
    event(IEvent::kMultiClickReleased);
    EXPECT_TRUE(m_scene->HasInactivityFired());

    at(7100);
    event(IEvent::kPointerMoved); // 100 ms after the previous move: continuous
    EXPECT_FALSE(m_scene->HasInactivityFired());
    at(9001);
    EXPECT_EQ(m_scene->GetTimeSinceLastActivity(), 1000) << "the base stayed at the firing";
    at(10001);
    EXPECT_EQ(firings().size(), 1u);
    at(10002);
    EXPECT_EQ(firings(), (std::vector<std::string>{"(2)", "(1)"})) << "movement happened in the period";
}

TEST_F(SceneInactivity, AbsenceIsReportedWholeAndThenEvery30Seconds) {
    m_scene->EnableInput(false);
    const int64_t start = g_wallSeconds;
    g_wallSeconds = start + 25 * 60;
    m_scene->EnableInput(true);
    EXPECT_EQ(IScene::m_actualTimeInactive, start) << "a long absence keeps the old input time";
    IScene::UpdateInactiveTime();
    EXPECT_EQ(m_supervisor.m_reports, std::vector<std::string>{"1500"});

    // Staying away: the next report is due once the idle time passes the last one by 30 s.
    m_supervisor.m_reports.clear();
    for (int s = 1; s <= 62; ++s) {
        ++g_wallSeconds;
        IScene::UpdateInactiveTime();
    }
    EXPECT_EQ(m_supervisor.m_reports, (std::vector<std::string>{"1531", "1562"}));

    // Input after the idle time reports it as resumed and starts over.
    m_supervisor.m_reports.clear();
    event(IEvent::kButtonPressed);
    EXPECT_EQ(m_supervisor.m_reports, std::vector<std::string>{"1562r"});
    EXPECT_EQ(IScene::m_actualTimeInactive, g_wallSeconds);
    EXPECT_EQ(IScene::m_secondsOut, 30);
}

TEST_F(SceneInactivity, IgnoredIdleTimeIsReportedOnlyFromTheLogoffLimit) {
    supapi::InactivityParams limits;
    limits.logoutTimeout = 120;
    m_supervisor.setInactivityParams(limits);
    IScene::ResetIdleTime();
    IScene::m_bIgnoreIdleTime = true;
    for (int s = 1; s <= 125; ++s) {
        ++g_wallSeconds;
        IScene::UpdateInactiveTime();
    }
    // Suppressed at 31, 62 and 93 s; 124 s is past the limit.
    EXPECT_EQ(m_supervisor.m_reports, (std::vector<std::string>{"124"}));

    // A gap longer than the limit between two frames (the computer slept) is reported as such.
    m_supervisor.m_reports.clear();
    IScene::m_bIgnoreIdleTime = false;
    g_wallSeconds += 500;
    IScene::UpdateInactiveTime();
    EXPECT_EQ(m_supervisor.m_reports, (std::vector<std::string>{"500", "625"}));
}

TEST_F(SceneInactivity, TheTimerIsOffWithoutTimeoutOrInput) {
    m_scene->SetInactivityTimeoutMS(0);
    at(0);
    at(60000);
    EXPECT_TRUE(firings().empty());
    EXPECT_EQ(m_scene->GetTimeSinceLastActivity(), 0);
    m_scene->SetInactivityTimeoutMS(5000);
    m_scene->RecordActivity();
    at(61000);
    EXPECT_EQ(m_scene->GetTimeSinceLastActivity(), 4000);
    m_scene->EnableInput(false);
    at(70000);
    EXPECT_TRUE(firings().empty()) << "input disabled";
}

} // namespace sceneinactivitytest
