// The Supervisor natives: the javac-compiled sample script run by the real script machine against a real
// Supervisor over the nested graphs of tests/data/Supervisor/Engine/paths.ini (a default route, named start
// points for ranges, a graph whose definition is made deferred), with the learner data's server proxies
// recorded: completion after the drain, the download handshake, ranges and their retries inside one lengthy
// operation, start points of a deferred graph, the runtime context in and out of a rolled-back transaction,
// the scene search with its reload of the Supervisor, and user ids other than the logged-in learner's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Native/SuperNatives.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineFakes.h"
#include "Supervisor/Log/SuperLog.h"
#include "Supervisor/Log/SuperLogFakes.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/SuperNativesTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace supervisornativestest {

using String = QXString<char>;
using Strings = std::vector<std::string>;
using enginetest::drainFrames;
using enginetest::EntryPoints;

constexpr unsigned kLearner = 7;

// Counts the pre-fetches it is asked for and fetches nothing.
class QuietEvaluator : public superengine::IEvaluator {
public:
    using IEvaluator::IEvaluator;
    void PreFetchNextActivity(bool) override { ++prefetches; }
    void CheckPredictionSoon() override { ++checks; }
    static inline int prefetches = 0;
    static inline int checks = 0;
    static CountedPointer<IEvaluator> make(unsigned uid) { return CountedPointer<IEvaluator>(new QuietEvaluator(uid)); }
};

// The walk the routing traverser makes, as the scene search's hook receives it.
struct SceneWalk {
    static inline std::vector<std::string> filters;
    static inline std::vector<std::pair<std::string, std::string>> hits;
    static void walk(const String& filter, std::vector<std::pair<String, String>>& out) {
        filters.push_back(std::string(filter));
        for (const auto& [scene, path] : hits) {
            String upper(scene);
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            if (filter.empty() || upper.find(filter) != String::npos)
                out.emplace_back(scene, path);
        }
    }
};

class SupervisorNatives : public ::testing::Test {
protected:
    void SetUp() override {
        superengine::UserStatus::enableTimers(false);
        superengine::Session::install(&session);
        superengine::ISuperLog::install(&log);
        superengine::IEvaluator::installMaker(&QuietEvaluator::make);
        QuietEvaluator::prefetches = QuietEvaluator::checks = 0;
        EntryPoints::status = CSuperCache::Loaded;
        CSupervisor::installEntryPointSource(&EntryPoints::load);
        CSupervisor::installEngine();
        enginetest::createFactories();
        // Read once the node kinds are registered.
        EntryPoints::items = {enginetest::entryPointOf(testsupport::dataPath("Supervisor/Engine/paths.ini"), "Entry")};
        drainFrames();
    }
    void TearDown() override {
        CSupervisor::sm_traverseForSceneActions = &CSupervisor::traverseForSceneActions;
        CSupervisor::releaseInstance(kLearner);
        drainFrames();
        enginetest::uninstallEngine();
        CSupervisor::SetInactivityParams(150, 1200, 14400);
    }
    CountedPointer<CSupervisor> loaded() {
        CountedPointer<CSupervisor> s = CSupervisor::instance(kLearner);
        EXPECT_EQ(s->Load(), CSuperCache::Loaded);
        return s;
    }
    static Strings stackOf(const CSupervisor& s) {
        Strings out;
        for (const auto& node : s.GetCurrentActivityList())
            out.push_back(std::string(node->name()));
        return out;
    }
    Strings begun() const { return log.namesOfType(superengine::ISuperLog::ActivityBegin); }

    enginetest::FakeSession session{kLearner};
    enginetest::RecordingLog log;
    supervisortest::ScopedRecordingProxies proxies;
    supernativestest::ScriptMachine m;
};

TEST_F(SupervisorNatives, TheRoutingFixtureIsPlainIni) {
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/python3", "-c",
                                       "import configparser, sys; c = configparser.ConfigParser(); "
                                       "c.read_file(open(sys.argv[1])); print(c['Entry']['follower'], "
                                       "c['Unit.def']['startPoints'], c['Later.def']['default'])",
                                       testsupport::dataPath("Supervisor/Engine/paths.ini")}),
              "Course Unit.first, Unit.mid Go\n");
}

TEST_F(SupervisorNatives, CompletionActsOnlyAfterTheNextDrain) {
    CountedPointer<CSupervisor> s = loaded();
    ASSERT_TRUE(m.run("execute", {IVariant("Course.Unit.X")}).toBool());
    ASSERT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    EXPECT_EQ(m.text("names", {IVariant(2)}), "Still|Course|X|Course|Course.Unit.X|Course");
    EXPECT_EQ(m.text("names", {IVariant(3)}), "Still|Course|X||Course.Unit.X|Course") << "beyond the root";
    EXPECT_EQ(m.text("names", {IVariant(-1)}), "Still|Course|X||Course.Unit.X|Course");
    log.events.clear();
    // false: the script goes on with the activity still current; the drain takes it off and starts nothing.
    EXPECT_EQ(m.text("complete", {IVariant(false)}), "X|7");
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    drainFrames();
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::ActivityComplete), (Strings{"X"}));
    EXPECT_TRUE(begun().empty());
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit"})) << "routing did not go on";
    // true, then the download fails: the activity stays, and a later ready completes nothing.
    ASSERT_TRUE(m.run("execute", {IVariant("Course.Unit.X")}).toBool());
    log.events.clear();
    EXPECT_EQ(m.text("complete", {IVariant(true)}), "X|7");
    EXPECT_EQ(QuietEvaluator::prefetches, 1);
    EXPECT_TRUE(s->waitingForDownload());
    IThreadMessage::Post("Super", "DownloadAborted", IVariant());
    drainFrames();
    IThreadMessage::Post("Super", "ActivityReady", IVariant());
    drainFrames();
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    EXPECT_TRUE(log.namesOfType(superengine::ISuperLog::ActivityComplete).empty());
    // true, then ready: completed with routing on to the follower.
    m.text("complete", {IVariant(true)});
    IThreadMessage::Post("Super", "ActivityReady", IVariant());
    drainFrames();
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "Y"}));
}

TEST_F(SupervisorNatives, RangesRetryTheirStopPointInsideOneLengthyOperation) {
    CountedPointer<CSupervisor> s = loaded();
    testsupport::LogCapture capture;
    // An empty stop path with stop-before false stops after the start activity itself.
    EXPECT_TRUE(m.run("range", {IVariant("Course.Unit.First"), IVariant(""), IVariant(false)}).toBool());
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    EXPECT_TRUE(capture.matching("Retrying").empty());
    // A stop path that never resolves: three retries, then nothing runs.
    EXPECT_FALSE(m.run("range", {IVariant("Course.Unit.Mid"), IVariant("Course.Nowhere"), IVariant(true)}).toBool());
    const auto retries = capture.matching("StopAtActivity failed to set [Course.Nowhere] as a valid Stop Node for "
                                          "[Course.Unit.Mid]. Retrying... ");
    ASSERT_EQ(retries.size(), 3u);
    EXPECT_NE(retries[0].text.find("Retrying... 3"), std::string::npos);
    EXPECT_NE(retries[2].text.find("Retrying... 1"), std::string::npos);
    EXPECT_EQ(capture.matching("StopAtActivity was unable to set a valid stop node! Stopping Execution...").size(),
              1u);
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"})) << "nothing executed";
}

// A review (the Sys native's engine call) opens a transaction whose scene runs in review mode, runs the range
// and leaves the rollback to the default behaviour when the range ends; inside an open transaction it opens no
// other.
TEST_F(SupervisorNatives, AReviewRunsItsRangeInsideATransaction) {
    CountedPointer<CSupervisor> s = loaded();
    std::shared_ptr<supapi::SupervisorCalls> calls = supapi::SupervisorCalls::instance();
    ASSERT_TRUE(calls);
    EXPECT_TRUE(calls->reviewActivity("Course.Unit.First", "", false));
    EXPECT_EQ(stackOf(*s), (Strings{"Course", "Unit", "X"}));
    EXPECT_TRUE(s->inTransaction());
    IVariant mode;
    ASSERT_TRUE(s->getRuntimeContext("SceneRunMode", mode));
    EXPECT_EQ(mode.toInt(), 4);
    EXPECT_EQ(s->getStateLock()->m_uDefaultBehavior, 14u);
    s->mergeRuntimeContext("SceneRunMode", IVariant(1), true);
    EXPECT_FALSE(calls->reviewActivity("Course.Unit.Mid", "Course.Nowhere", true));
    ASSERT_TRUE(s->getRuntimeContext("SceneRunMode", mode));
    EXPECT_EQ(mode.toInt(), 1) << "the open transaction is the review's";
}

// The lengthy operation around a range run is ended whether the run succeeds, fails or throws.
TEST_F(SupervisorNatives, ARangeRunEndsItsLengthyOperationOnEveryPath) {
    class RangeEngine : public supapi::SupervisorCalls {
    public:
        RangeEngine(IRuntime& runtime, std::vector<int32_t>& counts) : m_runtime(runtime), m_counts(counts) {}
        bool executeActivityRange(const String& start, const String&, bool) override {
            m_counts.push_back(m_runtime.GetLengthyOpCount());
            if (start == "throw")
                throw IException(IException::kCurriculumData, "range refused");
            return start == "good";
        }

    private:
        IRuntime& m_runtime;
        std::vector<int32_t>& m_counts;
    };
    IRuntime runtime;
    m.bridge().m_runtime = &runtime;
    // The desktop scene stops taking input when a range (or a completion, or an activity) is started.
    IScene* desk = IScene::FindScene(supernativestest::nm("Lab"), supernativestest::nm("Desk"), &runtime);
    ASSERT_NE(desk, nullptr);
    desk->InitNewScene();
    runtime.SubmitDesktopScene(desk, true);
    ASSERT_TRUE(desk->IsInputEnabled());
    std::vector<int32_t> counts;
    supapi::SupervisorCalls::installUserProvider([&runtime, &counts](uint32_t) {
        return std::shared_ptr<supapi::SupervisorCalls>(new RangeEngine(runtime, counts));
    });
    EXPECT_TRUE(m.run("range", {IVariant("good"), IVariant(""), IVariant(false)}).toBool());
    EXPECT_FALSE(m.run("range", {IVariant("bad"), IVariant(""), IVariant(false)}).toBool());
    testsupport::LogCapture capture;
    m.run("range", {IVariant("throw"), IVariant(""), IVariant(false)});
    EXPECT_EQ(capture.matching("range refused").size(), 1u) << "reported as the script's fault";
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(runtime.GetLengthyOpCount(), 0);
    EXPECT_FALSE(runtime.IsPaused());
    EXPECT_FALSE(desk->IsInputEnabled());
    m.bridge().m_runtime = nullptr;
    runtime.PurgeAllScenes();
    FileBase::RemoveAllFileBases();
}

TEST_F(SupervisorNatives, StartPointsAreNullWhileTheGraphIsDeferredAndListedAfterItsLoad) {
    CountedPointer<CSupervisor> s = loaded();
    EXPECT_EQ(m.text("startPoints", {IVariant("Course.Unit"), IVariant(false)}), "0 [Mid,First,X,Y] [] []");
    EXPECT_EQ(m.text("startPoints", {IVariant("Course.Unit"), IVariant(true)}), "0 [Mid,First,X,Y] [] [Z]");
    EXPECT_EQ(m.text("startPoints", {IVariant(""), IVariant(true)}), "0 [Main] [Course] []");
    EXPECT_EQ(m.text("startPoints", {IVariant("Course.Unit.X"), IVariant(true)}), "0 [] [] []");
    // The later unit's definition replaced by a stub still loading.
    CSupervisor::ActivityList hierarchy;
    unsigned int oid = 0;
    ASSERT_TRUE(s->ParseActivityHierarchy("Course.Later", hierarchy, false, oid));
    auto* later = dynamic_cast<IActivityGraph*>(hierarchy.back().get());
    ASSERT_TRUE(later);
    CountedPointer<IActivityGraphDefinition> loadedDefinition = later->definition();
    CountedPointer<IActivityGraphDefinition> stub(new IActivityGraphDefinition("AG", "Later", "", 77));
    stub->setDeferred(true);
    later->definition(stub);
    EXPECT_EQ(m.text("startPoints", {IVariant("Course.Later"), IVariant(true)}), "77 null null null");
    // The background load finished.
    later->definition(loadedDefinition);
    EXPECT_EQ(m.text("startPoints", {IVariant("Course.Later"), IVariant(true)}), "0 [Go,W] [] []");
}

TEST_F(SupervisorNatives, RuntimeContextMergesInAndOutOfARolledBackTransaction) {
    CountedPointer<CSupervisor> s = loaded();
    // first merge, again without overwrite, with overwrite, inside, still open after the inner rollback,
    // after the outer one, replaced by the dictionary, a null value handle, a null value. The working copy of
    // the state shares the existing context with the committed state, so merges into it stay after the rollback.
    EXPECT_EQ(m.text("context", {}),
              "true false true changed,inner true changed,inner,false 0,inner false 0");
    EXPECT_FALSE(s->inTransaction());
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::TransBegin).size(), 1u) << "only the outermost begins";
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::TransRollback).size(), 1u);
    EXPECT_EQ(m.bridge().m_resources.takeAllScriptOwned().size(), 0u) << "every variant released";
}

TEST_F(SupervisorNatives, ALogCustomisationGoesWithItsSupervisorTransaction) {
    testsupport::ScopedTempDir dir;
    superlogfakes::FakeHost host(dir.path());
    host.activity = {"Cats", "Teach", 1, ""};
    superengine::SuperLog superLog(&host);
    superengine::ISuperLog::install(&superLog);
    CountedPointer<CSupervisor> s = loaded();
    EXPECT_EQ(m.text("customizeInTransaction", {IVariant(false)}), "Inside|Teach|true Cats|Teach|true");
    EXPECT_EQ(m.text("customizeInTransaction", {IVariant(true)}), "Inside|Teach|true Inside|Teach|true");
    superengine::ISuperLog::install(&log);
}

TEST_F(SupervisorNatives, TheSceneSearchReloadsTheSupervisorAndTheScriptGoesOnWithTheNewOne) {
    CountedPointer<CSupervisor> before = loaded();
    ASSERT_TRUE(before->ExecuteNewActivity("Course.Unit.X"));
    before->GetData()->setTransientData("Mark", "old", IVariant(1));
    before = nullptr;
    SceneWalk::filters.clear();
    SceneWalk::hits = {{"intro", "Course.Unit.X"}, {"Intro", "Course.Unit.Y"}, {"Quiz", "Course.Unit.Y"}};
    CSupervisor::sm_traverseForSceneActions = &SceneWalk::walk;
    // The search's Supervisor is new and loaded; the script's next native reaches it (nothing runs yet).
    EXPECT_EQ(m.text("scenes", {IVariant("intr")}), "[intro,Course.Unit.X,Intro,Course.Unit.Y] true ");
    EXPECT_EQ(SceneWalk::filters, (Strings{"INTR"}));
    CountedPointer<CSupervisor> after = CSupervisor::find(kLearner);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->GetData()->isTransientDataNull("Mark", "old")) << "a new Supervisor with a new store";
    EXPECT_TRUE(stackOf(*after).empty());
    EXPECT_EQ(m.text("scenes", {IVariant("")}), "[intro,Course.Unit.X,Intro,Course.Unit.Y,Quiz,Course.Unit.Y] true ");
    // Nobody logged in: the reload fails as the traverser reports, and nothing is found.
    session.loggedIn = false;
    testsupport::LogCapture capture;
    EXPECT_EQ(m.text("scenes", {IVariant("")}).substr(0, 2), "[]");
    EXPECT_EQ(capture.matching("Error in RoutingTraverser. Exception detail: ").size(), 1u);
    session.loggedIn = true;
}

// A user id other than the logged-in learner's is refused by every native, with a record each and the
// native's neutral result; -1 fails as the Supervisor fails it.
TEST_F(SupervisorNatives, AForeignUserIdIsRefusedAndMinusOneFails) {
    session.granted = {8}; // even a learner this session has rights over is not run from a script
    const struct {
        int32_t uid;
        const char* expected;
    } cases[] = {
        {8, "false false ||||| false false false false 0 false 0[]"},
        {12345, "false false ||||| false false false false 0 false 0[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        testsupport::LogCapture capture;
        EXPECT_EQ(m.text("withUser", {IVariant(c.uid)}), c.expected);
        m.run("post", {IVariant(c.uid), IVariant(false)});
        m.run("post", {IVariant(c.uid), IVariant(true)});
        drainFrames();
        EXPECT_EQ(capture.matching("is not the logged-in learner's").size(), 32u);
        EXPECT_FALSE(CSupervisor::find(unsigned(c.uid))) << "no Supervisor made";
        EXPECT_TRUE(log.events.empty()) << "nothing logged for the refused learner";
    }
    EXPECT_FALSE(CSupervisor::find(kLearner));
    // -1: IException 9218 reaches the script's caller as a script fault; nothing is made.
    testsupport::LogCapture capture;
    m.run("withUser", {IVariant(-1)});
    EXPECT_EQ(capture.matching("Cannot start a supervisor using oid of -1.").size(), 1u);
    EXPECT_FALSE(CSupervisor::find(0xFFFFFFFFu));
    // The logged-in learner's own id works, and makes the Supervisor (not loaded yet) on first use.
    QuietEvaluator::checks = 0;
    EXPECT_EQ(m.text("withUser", {IVariant(int32_t(kLearner))}).substr(0, 5), "true ");
    EXPECT_TRUE(CSupervisor::find(kLearner));
    EXPECT_EQ(log.namesOfType(19), (Strings{"Answer"})) << "LogAssessment's answer event";
    EXPECT_EQ(QuietEvaluator::checks, 2) << "LogAssessment and runPrediction each ask for a check";
    EXPECT_EQ(QuietEvaluator::prefetches, 1) << "DownloadNextActivity";
}

TEST_F(SupervisorNatives, SavePointsUploadOnTheCallingThread) {
    CountedPointer<CSupervisor> s = loaded();
    proxies.record.calls.clear();
    EXPECT_EQ(m.text("store", {IVariant("Scores"), IVariant("best"), IVariant(42)}), "42 false |");
    bool committedNow = false;
    for (const std::string& callText : proxies.record.calls)
        committedNow = committedNow || callText == "commit 1";
    EXPECT_TRUE(committedNow) << testing::PrintToString(proxies.record.calls);
    EXPECT_EQ(s->GetData()->getData("Scores", "best").toInt32(), 42);
    // A refused upload: the script goes on, the module stays marked for the next save.
    proxies.record.throwOnCommit = true;
    testsupport::LogCapture capture;
    EXPECT_EQ(m.text("store", {IVariant("Scores"), IVariant("best"), IVariant(43)}), "43 false |");
    EXPECT_EQ(capture.matching("commit refused").size(), 1u);
    EXPECT_EQ(s->GetData()->dirtyModules().count("Scores"), 1u);
    proxies.record.throwOnCommit = false;
}

} // namespace supervisornativestest
