/*
 * Checks activity values, which compute a result from an expression, together with the aliases and
 * parameters used beside them. The fixture provides a data store in which the alias "score" leads
 * to 41, and its tests compare results and log lines, also with several threads sharing one value.
 * The remaining tests send the three kinds of object through a Request and walk them with a
 * visitor that records the order of its visits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityValue.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace iactivityvaluetest {

using namespace supervisortest;

// The start of the log lines checked below. Whole lines are compared in the failure cases, so a
// change to this prefix in the logging code shows up here.
const std::string kValueLine = "Supervisor: From (IActivityValue::CalculateValue): ";

class ActivityValues : public ::testing::Test {
protected:
    // With the alias leading to Lesson.score = 41, "{score} + 1" gives 42 and "{score} * 2" gives
    // 82.
    void SetUp() override {
        m_data.AddAlias("score", location("Lesson", "score"));
        m_data.getData("Lesson", "score") = IVariant(41);
    }
    AGData m_data{5};
};

TEST_F(ActivityValues, CalculateValueResultsAndFailures) {
    struct Case {
        const char* expression;
        // The expected return value of CalculateValue: true when the result was set, false when
        // parsing or evaluating failed.
        bool produced;
        const char* result; // the result's text; "unchanged" is the marker the result held before
        const char* line; // the expected log line after the prefix, or "" for none at warning level or above
    } cases[] = {
        {"{score} + 1", true, "42", ""},
        {"#cnt(@(1, 2))", true, "2", ""},
        // A plain word compiles to itself, a text that compiles to nothing yields its own text.
        {"Lesson", true, "Lesson", ""},
        {"", true, "", ""},
        // Failures leave the result alone and say so.
        {"#sum(true)", false, "unchanged",
         "Caught IException: code(0x2402), message: 'Got unexpected type in numeric calcs.' while trying to "
         "evaluate value: #sum(true)"},
        {"'open", false, "unchanged",
         "Caught IException: code(0x2402), message: 'Could not find end of string.' while trying to parse "
         "value: "
         "'open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        CapturedLog log;
        IActivityValue value("v", c.expression);
        // The marker makes a write during a failed calculation visible: the result must still read
        // "unchanged" afterwards.
        IVariant result("unchanged");
        EXPECT_EQ(value.CalculateValue(m_data, result), c.produced);
        EXPECT_EQ(std::string(result.toString()), c.result);
        std::vector<std::string> errors;
        // Lines with "Unable to parse" are left out because the empty text also logs one although
        // it produces a result; EmptyTextIsReportedAndTriedAtEachUse counts those separately.
        for (const auto& line : log.linesWith("IActivityValue::CalculateValue"))
            if (line.find("Unable to parse") == std::string::npos)
                errors.push_back(line);
        if (*c.line)
            EXPECT_EQ(errors, std::vector<std::string>{kValueLine + c.line});
        else
            EXPECT_TRUE(errors.empty());
    }
}

TEST_F(ActivityValues, EmptyTextIsReportedAndTriedAtEachUse) {
    CapturedLog log;
    IActivityValue value("v", "");
    IVariant result;
    // An empty text leaves nothing compiled to keep, so both calls try again and each logs its own
    // line. The result is still an empty string, not null.
    value.CalculateValue(m_data, result);
    value.CalculateValue(m_data, result);
    EXPECT_EQ(log.linesWith(kValueLine + "Unable to parse: ").size(), 2u);
    EXPECT_EQ(result.type(), IVariant::kString);

    // A text with a syntax error is not remembered as broken either: two calls parse twice and log
    // twice.
    IActivityValue broken("v", "'open");
    broken.CalculateValue(m_data, result);
    broken.CalculateValue(m_data, result);
    EXPECT_EQ(log.linesWith("while trying to parse value: 'open").size(), 2u);
}

TEST_F(ActivityValues, DebugLineOnlyWithTheStoresLoggingFlag) {
    IActivityValue value("total", "{score} * 2");
    for (bool logging : {false, true}) {
        SCOPED_TRACE(logging);
        // The flag belongs to the store and not to the value, so the same value object logs its
        // debug line in the second pass but not in the first.
        m_data.setLogSets(logging);
        CapturedLog log;
        IVariant result;
        ASSERT_TRUE(value.CalculateValue(m_data, result));
        EXPECT_EQ(result.toInt32(), 82);
        EXPECT_EQ(log.contains(kValueLine + "total = 82, calc'd from {score} * 2"), logging);
    }
}

// The main thread and the prediction work compute the same values, on the store and on clones of it; the
// first use compiles once for all of them.
TEST_F(ActivityValues, ConcurrentFirstUseOnStoreAndClones) {
    // Each round builds a new value because just its first use compiles; repeating that gives the
    // threads many chances to meet in the compilation.
    for (int round = 0; round < 20; ++round) {
        IActivityValue value("v", "#sum({score}, 1, @(2, 3))");
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop goes on changing t. The rest
            // is captured by reference, which holds because the threads are joined before the
            // round's variables end.
            threads.emplace_back([&, t] {
                CountedPointer<AGData> clone = m_data.Clone();
                // Threads 0 and 2 share the one store while 1 and 3 use a clone of their own, so
                // both kinds of access overlap.
                AGData& data = t % 2 == 0 ? m_data : *clone;
                for (int i = 0; i < 20; ++i) {
                    IVariant result;
                    // The sum flattens the list: 41 + 1 + 2 + 3 = 47. Wrong results are counted in
                    // an atomic and checked after the join, on the main thread.
                    if (!value.CalculateValue(data, result) || result.toInt32() != 47)
                        ++wrong;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

TEST(ValuesAliasesParameters, RoundTripThroughRequests) {
    CountedPointer<IActivityValue> value(new IActivityValue("total", "{a} + 1"));
    CountedPointer<IAlias> alias(new IAlias("a", location("Lesson", "unit.a", IDataLocation::kTransient)));
    CountedPointer<IActivityParameter> asset(new IActivityParameter("Proj.Bag", "Key"));
    CountedPointer<IActivityParameter> reference(new IActivityParameter(QXString<char>("Other")));
    // This subset is set on a parameter that refers by name, so that the check after the read can
    // show that it was not written.
    reference->GetAssetDescKeySubset() = IAssetDescKeySubset("Not.Sent", "Lost");

    // Reading replaces whatever the pointers held; a null value or alias reads back as null.
    CountedPointer<IActivityValue> valueBack(new IActivityValue("old", "old")), nullValue(valueBack);
    CountedPointer<IAlias> aliasBack(new IAlias("old", nullptr)), nullAlias(aliasBack);
    CountedPointer<IActivityParameter> assetBack, referenceBack(new IActivityParameter("Old.Bag", "Old"));
    throughRequest(
        [&](Request& r) {
            r << value << CountedPointer<IActivityValue>() << alias << CountedPointer<IAlias>() << asset
              << reference;
        },
        [&](Request& r) {
            // The reads must follow the order of the writes, since the stream is consumed from
            // front to back.
            r >> valueBack >> nullValue >> aliasBack >> nullAlias >> assetBack >> referenceBack;
        });

    ASSERT_TRUE(valueBack);
    EXPECT_NE(valueBack.get(), value.get());
    EXPECT_EQ(valueBack->name(), "total");
    EXPECT_EQ(valueBack->expression(), "{a} + 1");
    EXPECT_FALSE(nullValue);
    ASSERT_TRUE(aliasBack);
    EXPECT_EQ(aliasBack->name(), "a");
    ASSERT_TRUE(aliasBack->location());
    EXPECT_EQ(aliasBack->location()->key(), "unit.a");
    EXPECT_EQ(aliasBack->location()->kind(), IDataLocation::kTransient);
    EXPECT_FALSE(nullAlias);
    ASSERT_TRUE(assetBack);
    EXPECT_TRUE(assetBack->referenceName().empty());
    EXPECT_EQ(assetBack->GetAssetDescKeySubset(), asset->GetAssetDescKeySubset());
    EXPECT_EQ(assetBack->getBagName(), "Proj.Bag");
    EXPECT_EQ(assetBack->getKeyName(), "Key");
    // A reference streams only its name: its key subset reads back empty.
    ASSERT_TRUE(referenceBack);
    EXPECT_EQ(referenceBack->referenceName(), "Other");
    EXPECT_EQ(referenceBack->GetAssetDescKeySubset(), IAssetDescKeySubset());

    // A parameter has no form for a null pointer.
    Request r("I", "c");
    // Unlike values and aliases, which write a null that can be read back, a null parameter is
    // refused at the time of writing.
    EXPECT_THROW(r << CountedPointer<IActivityParameter>(), IException);
}

// Notes the kind of each visited object in order. m_assets sets the answer of doAssets, by which a
// visitor can decline assets; the return value comes from keepGoing, so a visitor marked done asks
// for the walk to stop.
class RecordingVisitor : public ASupervisorVisitor {
public:
    bool VisitAssetDesc(IAssetDesc*) override { return keepGoing(); }
    bool VisitActivityValue(IActivityValue*) override { return record("value"); }
    bool VisitActivityParameter(IActivityParameter*) override { return record("parameter"); }
    bool VisitAssetDescKeySubset(IAssetDescKeySubset*) override { return record("keysubset"); }
    bool VisitAlias(IAlias*) override { return record("alias"); }
    bool doAssets() const override { return m_assets; }
    bool record(const char* what) {
        visits.push_back(what);
        return keepGoing();
    }
    std::vector<std::string> visits;
    bool m_assets = true;
};

TEST(ValuesAliasesParameters, AcceptVisitsThemselvesAndTheAssetsTheyName) {
    IActivityValue value("v", "1");
    IAlias alias("a", location("M", "a"));
    IActivityParameter asset("Proj.Bag", "Key");
    IActivityParameter reference(QXString<char>("Other"));
    std::set<void*> visited;

    RecordingVisitor visitor;
    value.Accept(&visitor, visited);
    alias.Accept(&visitor, visited);
    asset.Accept(&visitor, visited);
    reference.Accept(&visitor, visited);
    // The parameter built from a bag and a key adds two entries, itself and then its key subset.
    // The one built from a reference name adds itself alone.
    EXPECT_EQ(visitor.visits,
              (std::vector<std::string>{"value", "alias", "parameter", "keysubset", "parameter"}));
    EXPECT_TRUE(visited.empty()); // none of them enters itself

    RecordingVisitor noAssets;
    noAssets.m_assets = false;
    // With assets declined, not even the parameter itself is visited, so the list stays empty
    // rather than holding "parameter".
    asset.Accept(&noAssets, visited);
    RecordingVisitor done;
    done.markDone();
    // A visitor that is already done gets no visit at all: the walk checks this before the first
    // call and not just after it.
    asset.Accept(&done, visited);
    EXPECT_TRUE(noAssets.visits.empty());
    EXPECT_TRUE(done.visits.empty());
}

} // namespace iactivityvaluetest
