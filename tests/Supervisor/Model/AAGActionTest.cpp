/*
 * Checks that supervisor actions can be created by name, executed and streamed. The fixture fills
 * the static action registry before each test and empties it afterwards, because Create finds an
 * action's class by name there. What an executed action did is read from the call list of a scoped
 * host. Streaming runs in two callbacks, one writing to a Request and one reading from it, and the
 * reads must follow the order of the writes.
 */
#include <gtest/gtest.h>

#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Values/IException.h"

namespace aagactiontest {

using namespace modeltest;
using Action = CountedPointer<AAGAction>;

class Actions : public ::testing::Test {
protected:
    void SetUp() override { AGActionLoader::LoadFactories(); }
    // The registry is static and would otherwise carry its factories over into the next test.
    void TearDown() override { AAGActionFactory::ClearFactories(); }
};

TEST_F(Actions, FactoriesGiveTypeNamesAndAutoDoneDefaults) {
    AGActionLoader::LoadFactories(); // twice: still one factory per name
    const struct {
        const char* name;
        bool autoDone;
    } cases[] = {{"null", true}, {"scene", false}, {"script", true}, {"tool", false}, {"event", false}};
    for (const auto& c : cases) {
        Action action = AAGActionFactory::Create(c.name);
        EXPECT_EQ(action->typeName(), c.name);
        EXPECT_EQ(action->autoDone(), c.autoDone) << c.name;
        EXPECT_TRUE(action->target().empty() && action->actionData().empty());
    }
}

// The actions here do not look at the activity node: a stand-in object of the incomplete type.
const IActivity& noActivity() {
    // Static storage keeps the returned reference valid after the function ends.
    alignas(64) static char standIn[16384] = {}; // larger than the real class, which the sanitizer checks
    return *reinterpret_cast<const IActivity*>(standIn);
}

TEST_F(Actions, TheNullActionCompletesOnlyWithAutoDone) {
    ScopedHost host;
    AGNullAction quiet("null", false);
    // Execute returns true with or without autoDone, so the host's call list is what tells the two
    // cases apart.
    EXPECT_TRUE(quiet.Execute(noActivity()));
    EXPECT_TRUE(host.host->calls.empty());
    AGNullAction done("null", true);
    EXPECT_TRUE(done.Execute(noActivity()));
    EXPECT_EQ(host.host->calls, std::vector<std::string>{"completeCurrent 1"});
}

TEST_F(Actions, StreamFormRoundTrips) {
    Action action = AAGActionFactory::Create("tool");
    action->setTarget("Paint");
    action->setActionData("colour=red");
    action->setAutoDone(true);
    // A scene action on purpose: its class differs from the streamed "tool", so the second read
    // shows which of the two wins.
    Action existing(new AGSceneAction());
    // Written twice because the reader takes one copy into an empty pointer and the other into one
    // that already holds an action.
    supervisortest::throughRequest([&](Request& r) { r << action << action; },
                                   [&](Request& r) {
                                       Action back;
                                       r >> back;
                                       EXPECT_EQ(back->typeName(), "tool");
                                       EXPECT_EQ(back->target(), "Paint");
                                       EXPECT_EQ(back->actionData(), "colour=red");
                                       EXPECT_TRUE(back->autoDone());
                                       // An action already held keeps its class; the streamed name is
                                       // discarded.
                                       r >> existing;
                                       EXPECT_EQ(existing->typeName(), "scene");
                                       EXPECT_EQ(existing->target(), "Paint");
                                   });
    // An empty pointer is refused while writing, so the reading side has nothing to check.
    supervisortest::throughRequest([&](Request& r) { EXPECT_THROW(r << Action(), IException); },
                                   [](Request&) {});
}

} // namespace aagactiontest
