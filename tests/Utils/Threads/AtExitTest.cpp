/*
 * Checks the list of exit handlers: addMethod adds one, and execute runs them from the newest to
 * the oldest. The handlers append names to g_ran, and the tests compare that log with the expected
 * order. The list is shared by the tests, so each must end with an execute that empties it, or its
 * leftovers would run in the next one.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Threads/AtExit.h"
#include "Utils/Threads/FuncHandle.h"

namespace atexittest {


std::vector<std::string> g_ran;

void record(const char* name) {
    g_ran.push_back(name);
}

// Adds a handler while execute is still running.
void registerLate() {
    g_ran.push_back("registers");
    AtExit::addMethod(new FuncHandleGA1(&record, "late"));
}

// Makes only the first run of failOnce throw, so that a second execute can get past it.
bool g_fail = true;
void failOnce() {
    g_ran.push_back("fails");
    if (g_fail) {
        g_fail = false;
        throw std::runtime_error("handler failed");
    }
}

// A table's clean-up, registered the way a static table registers its own.
struct Table {
    static void cleanup() { g_ran.push_back("cleanup"); }
};

class AtExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        g_fail = true;
    }
};

TEST_F(AtExitTest, HandlersRunOnceNewestFirst) {
    AtExit::addMethod(new FuncHandleGA1(&record, "first"));
    AtExit::addMethod(new FuncHandleGA1(&record, "second"));
    AtExit::addMethod(new FuncHandleG(&Table::cleanup));
    // A null handler is ignored: three entries run, not four.
    AtExit::addMethod(nullptr);
    AtExit::execute();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"cleanup", "second", "first"}));
    AtExit::execute();
    EXPECT_EQ(g_ran.size(), 3u);

    // The list may be filled again afterwards.
    AtExit::addMethod(new FuncHandleGA1(&record, "again"));
    AtExit::execute();
    EXPECT_EQ(g_ran.back(), "again");
}

TEST_F(AtExitTest, AHandlerRegisteredDuringExecuteRunsNext) {
    AtExit::addMethod(new FuncHandleGA1(&record, "oldest"));
    AtExit::addMethod(new FuncHandleG(&registerLate));
    AtExit::execute();
    // "late" is newer than "oldest" and so runs before it, although it was added when execute had
    // already begun.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"registers", "late", "oldest"}));
}

TEST_F(AtExitTest, AFailingHandlerStopsExecuteAndStaysListedWithTheOlderOnes) {
    AtExit::addMethod(new FuncHandleGA1(&record, "older"));
    AtExit::addMethod(new FuncHandleG(&failOnce));
    AtExit::addMethod(new FuncHandleGA1(&record, "newer"));
    EXPECT_THROW(AtExit::execute(), std::runtime_error);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"newer", "fails"}));
    // "newer" had finished and is not repeated; the failed handler is tried again, and only then
    // does "older" get its turn.
    AtExit::execute();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"newer", "fails", "fails", "older"}));
}


} // namespace atexittest
