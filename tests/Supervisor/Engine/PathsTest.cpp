// Activity paths and start points, start tags, stop points and ranges, transactions and inactivity, on the
// nested graphs of tests/data/Supervisor/Engine/paths.ini and the road of road.ini.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Supervisor/Api/SupervisorCalls.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineFakes.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"

namespace pathstest {

using String = QXString<char>;
using Strings = std::vector<std::string>;
using enginetest::drainFrames;
using enginetest::EntryPoints;

// The fake session and CSupervisor::instance() take the same id, so the supervisor under test
// belongs to the logged-in learner. TearDown has to release the instance under this id as well, or
// it would outlive its test.
constexpr unsigned kLearner = 7;

using enginetest::Messages;

// Counts the request to leave instead of ending the process, so the shutdown threshold can be
// checked from both sides: the count is 0 after 14399 idle seconds and 1 after 14400.
class ExitRecorder : public superengine::LogoffScene {
public:
    void exitApp() override { ++exits; }
    int exits = 0;
};

// Copies the names into a vector so that one comparison with a literal covers order, duplicates
// and length together.
Strings names(const std::list<String>& list) {
    Strings out;
    for (const String& s : list)
        out.push_back(std::string(s));
    return out;
}

// Runs each test against a freshly installed engine whose session, event log and exit scene are
// the fixture's own members. A test calls paths() or road() once to load a routing file; the
// activity stack stays empty until something is executed. Results are then read from the stack,
// the recorded events, the captured log lines and, once the frames are drained, the delivered
// messages.
class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        // The test passes idle times in by hand, so the timers stay off; uninstallEngine switches
        // them on again for the tests that follow.
        superengine::UserStatus::enableTimers(false);
        // The engine gets plain pointers to fixture members here. That holds because TearDown
        // uninstalls them before the fixture, and the members with it, is destroyed.
        superengine::Session::install(&session);
        superengine::ISuperLog::install(&log);
        superengine::LogoffScene::install(&exits);
        // EntryPoints keeps its state in static members, so whatever the previous test loaded is
        // still there and has to be reset.
        EntryPoints::status = CSuperCache::Loaded;
        EntryPoints::items.clear();
        CSupervisor::installEntryPointSource(&EntryPoints::load);
        CSupervisor::installEngine();
        enginetest::createFactories();
        // Delivers whatever is already queued, so that a Messages recorder created later in a test
        // sees only what that test caused.
        drainFrames();
    }
    void TearDown() override {
        // The order matters: the instance is released and the queue drained while the fakes are
        // still installed, so late events and messages still find their receivers. Only then are
        // the fakes taken out.
        CSupervisor::releaseInstance(kLearner);
        drainFrames();
        enginetest::uninstallEngine();
        // The thresholds are set through static calls and are not tied to the released instance.
        // The inactivity test changes them to -1, so they are put back here even when that test
        // stops early.
        CSupervisor::SetInactivityParams(150, 1200, 14400);
    }

    // Makes the "Entry" section of the routing file the only entry point, which EntryPoints hands
    // out under oid 100, and loads the learner's supervisor from it. The level is stored as
    // learner data after the load and steers the route: with level 1 the road's default leads to
    // Easy, which the range and transaction tests rely on.
    CountedPointer<CSupervisor> loaded(const char* file, int level = 5) {
        EntryPoints::items = {enginetest::entryPointOf(testsupport::dataPath(file), "Entry")};
        CountedPointer<CSupervisor> s = CSupervisor::instance(kLearner);
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // reported here but the test carries on.
        EXPECT_EQ(s->Load(), CSuperCache::Loaded);
        s->GetData()->setData("Learner", "level", IVariant(level));
        return s;
    }
    CountedPointer<CSupervisor> paths() { return loaded("Supervisor/Engine/paths.ini"); }
    CountedPointer<CSupervisor> road(int level = 5) { return loaded("Supervisor/Engine/road.ini", level); }

    // Names of the running nodes, outermost graph first, so the last entry is the innermost one.
    static Strings stackOf(const CSupervisor& s) {
        Strings out;
        for (const auto& node : s.GetCurrentActivityList())
            out.push_back(std::string(node->name()));
        return out;
    }
    // Covers everything since log.events was last cleared; tests clear the log first when they
    // care about one step only.
    Strings begun() const { return log.namesOfType(superengine::ISuperLog::ActivityBegin); }

    // Replaces the definition of the course's "Later" by a stub still to be loaded (oid 77).
    static void deferLater(CSupervisor& s) {
        CSupervisor::ActivityList hierarchy;
        unsigned int oid = 0;
        // ASSERT only returns from this helper, not from the calling test. If the path failed to
        // resolve, the test would go on with the original definition and fail at its own
        // expectations.
        ASSERT_TRUE(s.ParseActivityHierarchy("Course.Later", hierarchy, false, oid));
        auto* later = dynamic_cast<IActivityGraph*>(hierarchy.back().get());
        ASSERT_TRUE(later);
        CountedPointer<IActivityGraphDefinition> stub(new IActivityGraphDefinition("AG", "Later", "", 77));
        // The deferred flag together with oid 77 is what the path calls react to: they stop at
        // this graph and hand 77 back to the caller.
        stub->setDeferred(true);
        later->definition(stub);
    }

    enginetest::FakeSession session{kLearner};
    enginetest::RecordingLog log;
    ExitRecorder exits;
    supervisortest::ScopedRecordingProxies proxies;
    modeltest::FakeDownloadFactory downloads;
};

// --- paths ----------------------------------------------------------------------------------------------

TEST_F(Paths, ThreeNamesCompleteTheStackBeginTheGraphsOuterFirstAndRunTheStartPoint) {
    CountedPointer<CSupervisor> s = paths();
    // Builds the stack that the next path has to change. Course and Unit are already running, so
    // only the innermost level differs from the target.
    s->RunDefaultActivity();
    ASSERT_EQ(stackOf(*s), (Strings{"Course", "Unit", "Y"})) << "the unit's default start is Mid";
    log.events.clear();
    testsupport::LogCapture capture;
    // A named start point of the unit.
    EXPECT_TRUE(s->ExecuteNewActivity("Course.Unit.First"));
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    // Y completes and X begins, while Course and Unit stay open and log nothing, because the new
    // path shares them with the old stack.
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::ActivityComplete), (Strings{"Y"}));
    EXPECT_EQ(begun(), (Strings{"X"}));
    EXPECT_EQ(capture.matching("Running new startpoint: First").size(), 1u);
    // A child activity rather than a named start point: a start made in front of it.
    EXPECT_TRUE(s->ExecuteNewActivity("Course.Unit.Z"));
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "Z"}));
    // One name: a start point of the schedule; the unit resumes at the tag X's save point left.
    EXPECT_TRUE(s->ExecuteNewActivity("Main"));
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    // Resolving alone leaves the stack.
    CSupervisor::ActivityList hierarchy;
    CountedPointer<IJoinNode> start;
    EXPECT_TRUE(s->TraverseActivityString("Course.Unit.X", hierarchy, start, false));
    // Three names give two entries, because the last name is answered through the start point.
    // ParseActivityHierarchy differs: there the last name is itself the final entry, which
    // deferLater uses to reach Later.
    ASSERT_EQ(hierarchy.size(), 2u);
    EXPECT_EQ(std::string(hierarchy.front()->name()), "Course");
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
}

TEST_F(Paths, UnresolvablePathsWarnAndRunTheDefault) {
    CountedPointer<CSupervisor> s = paths();
    // The expected texts show that all names but the last are resolved as a hierarchy. For
    // "Course.Unit.X.Y.Z" the warning therefore speaks of "Course.Unit.X.Y", and for
    // "Course.Nope.X" of "Course.Nope". In "Course.Unit.Nope" the hierarchy resolves and only the
    // last name fails, so this first warning does not appear.
    struct Case {
        const char* path;
        const char* warning; // null: none
    } cases[] = {
        {"Course.Unit.X.Y.Z", "Unable to resolve Course.Unit.X.Y past X"},
        {"Course.Unit.X.Y", nullptr}, // X resolves but is no graph
        {"Course.Nope.X", "Unable to resolve Nope to a node in Course.Nope"},
        {"Course.Unit.Nope", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Empties the stack so that finding Y afterwards proves the default really ran for this
        // case and is not left over from the one before.
        s->completeAllActivities();
        log.events.clear();
        testsupport::LogCapture capture;
        // False means that the requested path was not executed, not that nothing ran; the fallback
        // has already started the default by the time the call returns.
        EXPECT_FALSE(s->ExecuteNewActivity(c.path));
        EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "Y"})) << "the default ran";
        if (c.warning) {
            EXPECT_EQ(capture.matching(c.warning).size(), 1u);
            for (const auto& line : capture.matching(c.warning))
                EXPECT_NE(line.text.find("ParseActivityString"), std::string::npos) << line.text;
        }
        // The empty path also returns false and runs the default, but without a warning.
        EXPECT_EQ(capture.matching("Unable to resolve activity for").size(), *c.path ? 1u : 0u);
    }
}

TEST_F(Paths, StartPointsAreListedDefaultFirstAndOnceHiddenOnlyOnRequest) {
    CountedPointer<CSupervisor> s = paths();
    std::list<String> starts, graphs, hidden;
    // The return value is 0 when the listing is complete; otherwise it is the oid of a definition
    // that still has to be loaded, as the deferred test shows with 77.
    EXPECT_EQ(s->GetStartPoints("Course.Unit", starts, graphs, hidden, false), 0u);
    EXPECT_EQ(names(starts), (Strings{"Mid", "First", "X", "Y"}));
    EXPECT_TRUE(graphs.empty());
    EXPECT_TRUE(hidden.empty());
    EXPECT_EQ(s->GetStartPoints("Course.Unit", starts, graphs, hidden, true), 0u);
    EXPECT_EQ(names(hidden), (Strings{"Z"}));
    // The same lists are passed again on purpose. Each call has to replace their contents,
    // otherwise Unit's start points would still stand in front of "Begin".
    EXPECT_EQ(s->GetStartPoints("Course", starts, graphs, hidden, true), 0u);
    EXPECT_EQ(names(starts), (Strings{"Begin"}));
    EXPECT_EQ(names(graphs), (Strings{"Unit", "Later"}));
    // The empty path lists the schedule's start points; an activity lists nothing.
    EXPECT_EQ(s->GetStartPoints("", starts, graphs, hidden, true), 0u);
    EXPECT_EQ(names(starts), (Strings{"Main"}));
    EXPECT_EQ(names(graphs), (Strings{"Course"}));
    EXPECT_EQ(s->GetStartPoints("Course.Unit.X", starts, graphs, hidden, true), 0u);
    EXPECT_TRUE(starts.empty() && graphs.empty() && hidden.empty());
}

TEST_F(Paths, ADeferredGraphInTheMiddleSaysTryAgainSoonAndHandsItsOidBack) {
    CountedPointer<CSupervisor> s = paths();
    deferLater(*s);
    testsupport::LogCapture capture;
    CSupervisor::ActivityList hierarchy;
    unsigned int oid = 0;
    // W can only be looked up inside Later's definition, which is still a stub, so parsing fails
    // and the oid tells the caller what to wait for.
    EXPECT_FALSE(s->ParseActivityHierarchy("Course.Later.W", hierarchy, false, oid));
    EXPECT_EQ(oid, 77u);
    EXPECT_EQ(capture.matching("Unable to Parse 'Course.Later.W'. Try again soon.").size(), 1u);
    EXPECT_EQ(capture.matching("Performing deferred load of the definition for: Later").size(), 1u);
    // The "stale" entry shows that the output list is cleared even when the call gives up because
    // of a deferred graph.
    std::list<String> starts{"stale"}, graphs, hidden;
    EXPECT_EQ(s->GetStartPoints("Course.Later.W", starts, graphs, hidden, true), 77u);
    EXPECT_TRUE(starts.empty());
    // Here Later is the last name, so the path itself resolves, but listing its start points needs
    // the definition. The oid returned is the same; the log line is a different one.
    EXPECT_EQ(s->GetStartPoints("Course.Later", starts, graphs, hidden, true), 77u);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(capture.matching("Course.Later has a deferred node: Later").size(), 1u);
    // Executing into it falls back to the default.
    EXPECT_FALSE(s->ExecuteNewActivity("Course.Later.Go"));
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "Y"}));
}

TEST_F(Paths, PredictionAppliesThePathToACopyOnly) {
    CountedPointer<CSupervisor> s = paths();
    // Prediction may write to the data it is given, so it works on a clone. The live supervisor is
    // not to start anything, which the empty stack below confirms.
    CountedPointer<AGData> copy = s->GetData()->Clone();
    CountedPointer<AGNode> start;
    EXPECT_TRUE(s->PredictActivityString("Course.Unit.First", *copy, IAssetPrediction::dummy, start));
    ASSERT_TRUE(start);
    EXPECT_EQ(std::string(start->name()), "First");
    EXPECT_TRUE(stackOf(*s).empty());
    // X is a child of Unit, so a path that leaves Unit out does not resolve.
    EXPECT_FALSE(s->PredictActivityString("Course.X", *copy, IAssetPrediction::dummy, start));
}

// --- start tags -----------------------------------------------------------------------------------------

TEST_F(Paths, SavePointsWriteStartTagsAndAGraphIsEnteredAgainAtItsTag) {
    CountedPointer<CSupervisor> s = paths();
    // X's save point (everything) stores the pairs of the stack.
    ASSERT_TRUE(s->ExecuteNewActivity("Course.Unit.First"));
    ASSERT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    String tag;
    CountedPointer<AGData> data = s->GetData();
    // A tag is a pair of graph name and the child to enter it at. The stack Course, Unit, X
    // therefore yields Course>Unit and Unit>X, while X, which contains nothing, has no pair of its
    // own.
    ASSERT_TRUE(s->getStartTag("Course", tag, data));
    EXPECT_EQ(std::string(tag), "Unit");
    ASSERT_TRUE(s->getStartTag("Unit", tag, data));
    EXPECT_EQ(std::string(tag), "X");
    EXPECT_FALSE(s->getStartTag("", tag, data));
    EXPECT_FALSE(s->getStartTag("X", tag, data));
    // The default enters the unit again at its tag, not at its default start Mid.
    s->RunDefaultActivity();
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    // Wiped from the course, the default start holds again.
    CSupervisor::wipeStartTagsFrom("Course", data);
    // Only Course was named in the wipe, yet Unit's pair is gone too: the wipe follows Course>Unit
    // and then erases Unit>X.
    EXPECT_FALSE(s->getStartTag("Unit", tag, data));
    s->RunDefaultActivity();
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "Y"}));
}

TEST_F(Paths, StartTagChainsAreWipedFromTheirHead) {
    CountedPointer<CSupervisor> s = road();
    CountedPointer<AGData> data = s->GetData();
    auto tags = [&] {
        Strings out;
        for (const auto& [key, value] : *data->getData("StartTags"))
            out.push_back(std::string(key) + ">" + std::string(value.toString()));
        return out;
    };
    s->setStartTag("A", "B", data);
    s->setStartTag("B", "C", data);
    s->setStartTag("C", "D", data);
    s->setStartTag("Q", "R", data);
    s->setStartTag("A", "B", data); // same child: nothing changes
    EXPECT_EQ(tags(), (Strings{"A>B", "B>C", "C>D", "Q>R"}));
    // Before A>E is stored, the wipe walks A>B, B>C and C>D and stops at D, which has no pair. Q>R
    // cannot be reached from A and stays.
    s->setStartTag("A", "E", data); // another child: the chain from A goes first
    EXPECT_EQ(tags(), (Strings{"A>E", "Q>R"}));
    // A loop ends at the key already erased.
    s->setStartTag("E", "A", data);
    CSupervisor::wipeStartTagsFrom("A", data);
    EXPECT_EQ(tags(), (Strings{"Q>R"}));
    testsupport::LogCapture capture;
    CSupervisor::dumpStartTags(*data);
    EXPECT_EQ(capture.matching("Q:\t\tR").size(), 1u);
}

// --- stop points and ranges -----------------------------------------------------------------------------

TEST_F(Paths, StopBeforeEndsTheRangeWithRunStartEndFinishedAndTheDefault) {
    CountedPointer<CSupervisor> s = road(1);
    // Registers for every message class when created and unregisters at the end of the test.
    // Nothing is recorded until drainFrames delivers the queue.
    Messages messages;
    EXPECT_TRUE(s->ExecuteNewActivity("Road.Easy", "Road.B", true));
    EXPECT_EQ(stackOf(*s), (Strings{"Road", "Easy"}));
    // After Easy the road would go on to B. The stop point holds it there, which leaves the graph
    // Road alone on the stack.
    s->CompleteCurrentActivity(true);
    EXPECT_EQ(stackOf(*s), (Strings{"Road"})) << "B was not executed";
    drainFrames();
    // Guards the indexing below. Only the first two messages are compared, since the default run
    // they trigger may post more.
    ASSERT_GE(messages.seen.size(), 2u);
    EXPECT_EQ((Strings{messages.seen[0], messages.seen[1]}),
              (Strings{"Super RunStartEndFinished", "Super RunDefault"}));
    EXPECT_EQ(std::string(messages.arguments[0].toString()), "Road");
    // The second Easy begins during drainFrames, when the queued RunDefault message is handled,
    // not inside CompleteCurrentActivity.
    EXPECT_EQ(begun(), (Strings{"Easy", "Easy"})) << "the default ran Easy again";
}

TEST_F(Paths, StopAfterRunsTheDefaultAndTheActivityStays) {
    CountedPointer<CSupervisor> s = road(1);
    Messages messages;
    // Empty end tag, not before: stop after the first activity the start tag leads to.
    EXPECT_TRUE(s->ExecuteNewActivity("Road.Easy", "", false));
    ASSERT_EQ(stackOf(*s), (Strings{"Road", "Easy"}));
    CountedPointer<AActivity> easy = s->GetCurrentActivity();
    s->getStateLock()->m_uDefaultBehavior = 0x10; // the default logs off: no routing hides the stay
    s->CompleteActivity(easy, true);
    EXPECT_EQ(stackOf(*s), (Strings{"Road", "Easy"})) << "not popped";
    drainFrames();
    EXPECT_EQ(messages.seen.front(), "Super RunStartEndFinished");
    EXPECT_NE(std::find(messages.seen.begin(), messages.seen.end(), "Super RunLogoff"), messages.seen.end());
    // A stop point serves one range only: once reached it is cleared, so later completions are not
    // stopped by it.
    EXPECT_FALSE(s->getStateLock()->m_stopAfter);
}

TEST_F(Paths, EmptyEndTagsRetriesAndTheMessage) {
    CountedPointer<CSupervisor> s = road(1);
    // Empty end tag with stop-before: a plain run, earlier stop points cleared.
    ASSERT_TRUE(s->StopAtActivity("Road.B", true));
    EXPECT_TRUE(s->ExecuteNewActivity("Road.Easy", "", true));
    // The stop before B set above must be gone; otherwise completing Easy would halt in front of B
    // instead of running it, as the next lines check.
    EXPECT_FALSE(s->getStateLock()->m_stopBefore);
    s->CompleteCurrentActivity(true);
    EXPECT_EQ(stackOf(*s), (Strings{"Road", "B"}));
    // An end tag that resolves nowhere: three retries, then nothing runs.
    testsupport::LogCapture capture;
    log.events.clear();
    EXPECT_FALSE(s->ExecuteNewActivity("Road.Easy", "Road.Nope", true));
    // The count runs down from 3 to 1 and each value is logged exactly once.
    for (const char* n : {"3", "2", "1"})
        EXPECT_EQ(
            capture
                .matching(std::string("StopAtActivity failed to set [Road.Nope] as a valid Stop Node for "
                                      "[Road.Easy]. Retrying... ") +
                          n)
                .size(),
            1u);
    EXPECT_EQ(
        capture.matching("StopAtActivity was unable to set a valid stop node! Stopping Execution...").size(),
        1u);
    // The end tag is settled before the start tag is executed, so a refused range leaves the
    // running activity alone and begins nothing.
    EXPECT_EQ(stackOf(*s), (Strings{"Road", "B"}));
    EXPECT_TRUE(begun().empty());
    // A stop point in front of a decision cannot be set.
    EXPECT_FALSE(s->StopAtActivity("Road.First", true));
    // "RunStartEndTag" without "stopBefore" stops before the end tag's activity.
    IThreadMessage::Post(
        "Super", "RunStartEndTag",
        supervisortest::dictOf({{"startTag", String("Road.Easy")}, {"endTag", String("Road.B")}}));
    // Posting only queues the message; the range starts when the queue is drained.
    drainFrames();
    EXPECT_EQ(stackOf(*s), (Strings{"Road", "Easy"}));
    ASSERT_TRUE(s->getStateLock()->m_stopBefore);
    EXPECT_EQ(std::string(s->getStateLock()->m_stopBefore->name()), "B");
}

// --- transactions ---------------------------------------------------------------------------------------

TEST_F(Paths, NestedTransactionsActOnlyAtTheOutermostPair) {
    // The depth goes 1, 2, then back to 1 with the inner rollback and 0 with the commit. Only the
    // step from 0 to 1 and the step back to 0 reach the log, so the inner rollback undoes nothing
    // and the outermost call decides the outcome.
    CountedPointer<CSupervisor> s = road(1);
    s->beginTransaction();
    s->beginTransaction();
    s->rollbackTransaction();
    EXPECT_TRUE(s->inTransaction()) << "depth 1 still open";
    s->commitTransaction();
    EXPECT_FALSE(s->inTransaction());
    s->commitTransaction(); // unbalanced: ignored
    s->rollbackTransaction();
    EXPECT_EQ(log.transactions, (Strings{"begin", "commit"}));
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::TransBegin), (Strings{"Begin Txn"}));
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::TransCommit), (Strings{"Commit Txn"}));
    // Shutdown ends an open transaction at any depth.
    s->beginTransaction();
    s->beginTransaction();
    // One call takes the depth from 2 straight to 0. It is logged under the rollback type but with
    // its own name, "Abort Txn".
    s->abortTxnAtShutdown();
    EXPECT_FALSE(s->inTransaction());
    EXPECT_EQ(log.transactions.back(), "abort");
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::TransRollback), (Strings{"Abort Txn"}));
    // The learner data counts its transaction depth separately, so it has to come back to 0 along
    // with the supervisor's.
    EXPECT_EQ(s->GetData()->transactionDepth(), 0);
}

TEST_F(Paths, ARollbackRestoresTheStateAndTheLearnerData) {
    CountedPointer<CSupervisor> s = road(1);
    s->RunDefaultActivity();
    ASSERT_EQ(stackOf(*s), (Strings{"Road", "Easy"}));
    // Kept to compare identity after the rollback: the very same information object must be back,
    // not one with equal contents.
    CountedPointer<IActivityInformation> info = s->getActInfoLocked();
    s->mergeRuntimeContext("kept", IVariant(1), false);
    s->beginTransaction();
    s->GetData()->setData("Learner", "tried", IVariant(true));
    s->getStateLock()->m_uDefaultBehavior = 0x08;
    ASSERT_TRUE(s->StopAtActivity("Road.A", true));
    s->mergeRuntimeContext("merged", IVariant(2), false); // into the shared dictionary: survives
    s->CompleteCurrentActivity(true);
    ASSERT_EQ(stackOf(*s), (Strings{"Road", "B"}));
    s->rollbackTransaction();
    EXPECT_EQ(stackOf(*s), (Strings{"Road", "Easy"}));
    EXPECT_TRUE(s->GetData()->isDataNull("Learner", "tried"));
    EXPECT_EQ(s->getStateLock()->m_uDefaultBehavior, 0u);
    EXPECT_FALSE(s->getStateLock()->m_stopBefore);
    EXPECT_EQ(s->getActInfoLocked().get(), info.get());
    IVariant value;
    // The saved state shares the context dictionary, so a merge in place shows through after the
    // rollback. setRuntimeContext puts another dictionary in its place, and the rollback below
    // therefore drops "new" and brings back the one holding "kept".
    EXPECT_TRUE(s->getRuntimeContext("merged", value));
    // A context replaced inside the transaction is not.
    s->beginTransaction();
    VDictionary replaced;
    replaced["new"] = IVariant(3);
    s->setRuntimeContext(replaced);
    s->rollbackTransaction();
    EXPECT_FALSE(s->getRuntimeContext("new", value));
    EXPECT_TRUE(s->getRuntimeContext("kept", value));
    // The log received each begin and rollback with a copy of the context.
    const auto rollbacks = std::count_if(log.events.begin(), log.events.end(), [](const auto& e) {
        return e.name == "Rollback Txn" && e.type == superengine::ISuperLog::TransRollback;
    });
    EXPECT_EQ(rollbacks, 2);
    EXPECT_EQ(log.transactions, (Strings{"begin", "rollback", "begin", "rollback"}));
    // The rollback has to be the last event logged. Its data still contains "new", so the context
    // is taken from the state being thrown away, not from the restored one.
    const auto& lastRollback = log.events.back();
    ASSERT_TRUE(lastRollback.data.toVDictionary());
    EXPECT_EQ(lastRollback.data.toVDictionary()->count("new"), 1u) << "the discarded state's context";
}

TEST_F(Paths, RuntimeContextCalls) {
    CountedPointer<CSupervisor> s = road();
    VDictionary out;
    s->copyRuntimeContext(out);
    EXPECT_TRUE(out.empty());
    VDictionary first;
    first["a"] = IVariant(1);
    s->mergeRuntimeContext(first, false); // no context: a copy
    // Changing the source afterwards must not reach the supervisor: "a" is still 1 below, not 9.
    first["a"] = IVariant(9);
    VDictionary more;
    more["a"] = IVariant(2);
    more["b"] = IVariant(3);
    // With false, existing keys win: "a" stays 1 and only the missing "b" is added. With true, as
    // further down, the incoming value wins and "a" becomes 2.
    s->mergeRuntimeContext(more, false);
    s->copyRuntimeContext(out);
    EXPECT_EQ(out.at("a").toInt32(), 1);
    EXPECT_EQ(out.at("b").toInt32(), 3);
    s->mergeRuntimeContext(more, true);
    s->copyRuntimeContext(out);
    EXPECT_EQ(out.at("a").toInt32(), 2);
    s->clearRuntimeContext();
    // The output still holds "a" and "b" from the previous call, so an empty result shows that the
    // copy replaces its target even when there is no context.
    s->copyRuntimeContext(out);
    EXPECT_TRUE(out.empty());
}

TEST_F(Paths, FlagsFourteenInATransactionRollBackAndResumeWithoutExecuting) {
    CountedPointer<CSupervisor> s = road(1);
    // This is the state the rollback has to return to; without a running Easy there would be
    // nothing to resume.
    s->RunDefaultActivity();
    ASSERT_EQ(stackOf(*s), (Strings{"Road", "Easy"}));
    // What "reviewActivity" does: a transaction, run mode 4, flags 14, a range.
    s->beginTransaction();
    s->mergeRuntimeContext("SceneRunMode", IVariant(4), false);
    s->getStateLock()->m_uDefaultBehavior = 14;
    EXPECT_TRUE(s->ExecuteNewActivity("Road.B", "", false));
    ASSERT_EQ(stackOf(*s), (Strings{"Road", "B"}));
    log.events.clear();
    Messages messages;
    // With these flags the default does not route. It rolls the transaction back, which removes B
    // and restores Easy without beginning it again, and posts two messages in place of a run.
    s->RunDefaultActivity();
    EXPECT_TRUE(begun().empty()) << "nothing executed";
    EXPECT_FALSE(s->inTransaction());
    EXPECT_EQ(stackOf(*s), (Strings{"Road", "Easy"}));
    drainFrames();
    ASSERT_EQ(messages.seen, (Strings{"Super RunDefaultOverridden", "Super ResumeCurrentActivity"}));
    // The flags were set inside the transaction and the rollback resets them, so they have to be
    // read before it for the messages to carry 14.
    EXPECT_EQ(messages.arguments[0].toInt64(), 14);
    CountedPointer<VDictionary> resume = messages.arguments[1].toVDictionary();
    ASSERT_TRUE(resume);
    // The path names the restored activity, not B, which was running when the default was asked
    // for.
    EXPECT_EQ(std::string(resume->at("Context").toString()), "Road.Easy");
    EXPECT_EQ(resume->at("Behavior").toInt64(), 14);
}

// --- inactivity -----------------------------------------------------------------------------------------

TEST_F(Paths, InactivityThresholdsAreInclusiveAndMinusOneSwitchesThemOff) {
    CountedPointer<CSupervisor> s = road();
    TimerMetrics& metrics = s->GetUserStatus()->metrics();
    Messages messages;
    // Idle while logged in: idle mode; the log-off at 1200 seconds and not before.
    CSupervisor::HandleInactivity(1199, false);
    // The second argument of HandleInactivity tells whether the learner has come back: false
    // reports time still idle, true the length of an idle spell that has ended.
    EXPECT_EQ(metrics.GetCurrentMode(), TimerMetrics::kIdle);
    drainFrames();
    EXPECT_TRUE(log.namesOfType(superengine::ISuperLog::Inactivity).empty());
    CSupervisor::HandleInactivity(1200, false);
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::Inactivity), (Strings{"Timeout"}));
    // The event carries the idle seconds that were passed in.
    EXPECT_EQ(log.events.back().data.toInt32(), 1200);
    // A return after 149 seconds changes nothing: still idle, no event.
    CSupervisor::HandleInactivity(149, true);
    EXPECT_EQ(metrics.GetCurrentMode(), TimerMetrics::kIdle);
    CSupervisor::HandleInactivity(150, true);
    EXPECT_EQ(metrics.GetCurrentMode(), TimerMetrics::kWork);
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::Inactivity), (Strings{"Timeout", "Inactivity Ended"}));
    // Thresholds off: idle still switches the mode, nothing else happens.
    CSupervisor::SetInactivityParams(-1, -1, -1);
    CSupervisor::HandleInactivity(100000, false);
    EXPECT_EQ(metrics.GetCurrentMode(), TimerMetrics::kIdle);
    CSupervisor::HandleInactivity(100000, true);
    // With the ignore threshold at -1 even a return after 100000 seconds does not count as the end
    // of inactivity, so the mode stays idle and no event is added.
    EXPECT_EQ(metrics.GetCurrentMode(), TimerMetrics::kIdle);
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::Inactivity).size(), 2u);
    int ignore = 0, logout = 0, shutdown = 0;
    CSupervisor::GetInactivityParams(ignore, logout, shutdown);
    EXPECT_EQ((std::vector<int>{ignore, logout, shutdown}), (std::vector<int>{-1, -1, -1}));
    // The runtime's services reach the same thresholds and handler.
    supapi::InactivityParams params;
    // Puts real thresholds back after the -1 values, this time through the service; the shutdown
    // check below depends on them.
    params.ignoreThreshold = 150;
    params.logoutTimeout = 1200;
    params.shutdownTimeout = 14400;
    supapi::SupervisorServices::installed().setInactivityParams(params);
    EXPECT_EQ(supapi::SupervisorServices::installed().getInactivityParams().logoutTimeout, 1200);
    // With nobody logged in the application shuts down at 14400 seconds, not at 14399.
    session.loggedIn = false;
    // 14399 seconds is far beyond the log-off limit of 1200, but with no session there is nobody
    // to log off: no event is added and only the shutdown limit counts.
    supapi::SupervisorServices::installed().HandleInactivity(14399, false);
    EXPECT_EQ(exits.exits, 0);
    supapi::SupervisorServices::installed().HandleInactivity(14400, false);
    EXPECT_EQ(exits.exits, 1);
    CSupervisor::HandleInactivity(500, true); // nobody to account it to: only a debug line
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::Inactivity).size(), 2u);
    session.loggedIn = true;
}

} // namespace pathstest
