/*
 * Checks the update actions' mapping between text and number in both directions, and the two
 * process-wide update settings. The two mapping tests walk tables and touch no shared state, so
 * they run without a fixture. The settings test writes static state that outlives it, so it runs
 * on a fixture that saves and restores both values.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "AppFramework/Communication/IAppUpdate.h"

namespace iappupdatetest {

// Puts the process-wide settings back as the test found them.
class UpdateSettings : public ::testing::Test {
protected:
    void SetUp() override {
        m_action = IAppUpdate::getDefaultAction();
        m_disabled = IAppUpdate::getDisableUpdate();
    }
    // Runs even when an expectation in the test body failed, so changed settings do not reach
    // later tests.
    void TearDown() override {
        IAppUpdate::setDefaultAction(m_action);
        IAppUpdate::setDisableUpdate(m_disabled);
    }

private:
    IAppUpdate::UpdateAction m_action = IAppUpdate::kUpdate;
    bool m_disabled = false;
};

TEST(IAppUpdate, TextsNameTheirActionsWithoutRegardToCase) {
    const struct {
        const char* text;
        int32_t action;
    } cases[] = {
        {"update", 0},  {"NOTIFY", 2},  {"Soft", 1},
        {"iGnOrE", 3},  {"fail", 4},    {"", 0}, // the empty text is "update"
        {"bogus", 5},                            // no action of the list
        {" update", 5},                          // nothing is trimmed
        {"update ", 5}, {"unknown", 5}, {"updat", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<int32_t>(IAppUpdate::stringToAction(c.text)), c.action);
    }
}

TEST(IAppUpdate, ActionsHaveTheirTextsAndOthersAreUnknown) {
    const struct {
        int32_t action;
        const char* text;
    } cases[] = {{0, "update"}, {1, "soft"},    {2, "notify"},  {3, "ignore"},
                 {4, "fail"},   {5, "unknown"}, {7, "unknown"}, {-1, "unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Filled beforehand, so a call that appends to the text or leaves it alone fails the
        // comparison.
        QXString<char> text("stale");
        IAppUpdate::actionToString(static_cast<IAppUpdate::UpdateAction>(c.action), text);
        EXPECT_EQ(text, c.text);
        // 7 and -1 cannot come back: both become "unknown", which reads as 5.
        if (c.action >= 0 && c.action < 5) {
            EXPECT_EQ(static_cast<int32_t>(IAppUpdate::stringToAction(text)), c.action);
        }
    }
}

TEST_F(UpdateSettings, DefaultActionAndSwitchRoundTrip) {
    // Neighbouring actions differ, so a setter that does nothing fails by the second pass,
    // whatever the starting value.
    for (IAppUpdate::UpdateAction action : {IAppUpdate::kFail, IAppUpdate::kNotify, IAppUpdate::kSoft,
                                            IAppUpdate::kIgnore, IAppUpdate::kUpdate}) {
        IAppUpdate::setDefaultAction(action);
        EXPECT_EQ(IAppUpdate::getDefaultAction(), action);
        EXPECT_EQ(IAppUpdate::sm_defaultAction.load(), action);
    }
    IAppUpdate::setDisableUpdate(true);
    EXPECT_TRUE(IAppUpdate::getDisableUpdate());
    IAppUpdate::setDisableUpdate(false);
    EXPECT_FALSE(IAppUpdate::sm_disableUpdate.load());
}

} // namespace iappupdatetest
