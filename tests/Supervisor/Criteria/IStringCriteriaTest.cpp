/*
 * Checks a rule that is held as text: it compiles at its first evaluation, keeps the tree for
 * later ones, and still answers correctly when several threads make that first use together.
 * Values come from an AGData store filled through put(), so the rules refer to them by alias. A
 * text that does not compile leaves no tree behind, and each evaluation of it throws and logs
 * again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Supervisor/Criteria/CriteriaTestSupport.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace istringcriteriatest {

using namespace criteriatest;


TEST(IStringCriteria, CompilesOnceAndKeepsTheTree) {
    AGData data(5);
    put(data, "Score", IVariant(85));
    IStringCriteria rule("{Score} >= 80");
    EXPECT_FALSE(rule.compiled());
    EXPECT_TRUE(rule.Evaluate(data).toBool());
    const CountedPointer<IAGDecisionCriteria> tree = rule.compiled();
    ASSERT_TRUE(tree);
    EXPECT_EQ(shape(tree), "(>= {Score} i80)");
    // Changing the data turns the answer from true (85 >= 80) to false (10 >= 80), while the tree
    // pointer below stays the same: the tree is kept, the result is not.
    data.getData("M", "Score") = IVariant(10);
    EXPECT_FALSE(rule.Evaluate(data).toBool());
    EXPECT_EQ(rule.compiled().get(), tree.get()); // not compiled again
    EXPECT_EQ(rule.typeName(), "string");
}

TEST(IStringCriteria, ATextThatDoesNotCompileThrowsAtEveryUse) {
    AGData data(5);
    // An unclosed parenthesis, an empty text and an operator without a left side.
    for (const char* text : {"({a} = 1", "", "= 1"}) {
        SCOPED_TRACE(text);
        IStringCriteria rule(text);
        // A new capture for each text starts the counts at zero, so after the second use there
        // must be exactly two lines of each kind.
        CapturedLog log;
        for (int use = 1; use <= 2; ++use) {
            try {
                rule.Evaluate(data);
                ADD_FAILURE() << "no exception";
            } catch (const IException& e) {
                EXPECT_EQ(e.code(), IException::kCurriculumData);
                EXPECT_EQ(e.message(), "IStringCriteria parse failed in validate!");
            }
            EXPECT_FALSE(rule.compiled()); // tried again at the next use
            EXPECT_EQ(log.linesWith("while trying to compile criteria.").size(), static_cast<size_t>(use));
            EXPECT_EQ(log.linesWith(std::string("Criteria for previous error was: ") + text).size(),
                      static_cast<size_t>(use));
        }
    }
}

// The main thread and the prediction work evaluate the same rules on the same store and on clones of it.
TEST(IStringCriteria, ConcurrentFirstUseAndClones) {
    AGData data(5);
    put(data, "Score", IVariant(85));
    put(data, "Tries", IVariant(1));
    for (int round = 0; round < 20; ++round) {
        // A new rule in each round, because only the first evaluation compiles; one rule would
        // give the threads a single chance to collide there.
        IStringCriteria rule("({Score} >= 80) && ({Tries} < 3)");
        std::atomic<int> trueCount{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is copied because the loop changes it while the threads run. The rest is captured
            // by reference, which holds because the threads are joined before the round ends.
            threads.emplace_back([&, t] {
                if (t % 2 == 0) {
                    for (int i = 0; i < 20; ++i)
                        trueCount += rule.Evaluate(data).toBool() ? 1 : 0;
                } else {
                    for (int i = 0; i < 20; ++i) {
                        CountedPointer<AGData> clone = data.Clone();
                        trueCount += rule.Evaluate(*clone).toBool() ? 1 : 0;
                        // Tries is 0 or 1 and so stays below 3; the rule is true in whatever order
                        // the threads run.
                        data.setData("M", "Tries", IVariant(i % 2)); // writes while others read and clone
                    }
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        // Four threads with 20 evaluations each, all of them true.
        EXPECT_EQ(trueCount.load(), 80);
    }
}

} // namespace istringcriteriatest
