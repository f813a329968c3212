/*
 * Drives the engine that runs a learner's activities, with fakes in place of the session, log,
 * scenes, evaluator and data proxies. SetUp installs the fakes; a test then loads an instance from
 * road.ini, starts it and calls drainFrames so that posted messages are delivered. The checks
 * compare the activity stack, the logged events and one trace shared by several fakes, which makes
 * the order of calls across them visible. An instance must be released before the same learner can
 * be loaded afresh, because Load on a loaded one fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "NetClient/IAdmin.h"
#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineFakes.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Log/SuperLog.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Supervisor/Scripts/ScriptTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace csupervisortest {

using String = QXString<char>;
using supervisortest::ScopedRecordingProxies;

// The learner of the fixture's session. The number shows up in the trace as "evaluator 7"; the
// tests use 8 and 9 for other learners.
constexpr unsigned kLearner = 7;

// One ordered trace that the fakes below write into: "event <name> <type>", "processQueue", "closeDialogs",
// "logoffScene", "evaluator <uid> <call>".
std::vector<std::string>& trace() {
    // One list for the whole process, made at the first call. Lines stay in it until SetUp or a
    // test clears it, so a test clears it just before the step whose calls it wants to see.
    static std::vector<std::string> lines;
    return lines;
}

using enginetest::drainFrames;
using enginetest::EntryPoints;
using FakeSession = enginetest::FakeSession;

// Hands the trace to the shared recording log, so that logged events appear in it between the
// calls of the other fakes.
class RecordingLog : public enginetest::RecordingLog {
public:
    RecordingLog() : enginetest::RecordingLog(&trace()) {}
};

// Closes and queues nothing; the two trace lines let the tests check that the dialogs go before
// the log-off scene and how often each call is made.
class RecordingRuntime : public superengine::LogoffScene {
public:
    void closeAllDialogs() override { trace().push_back("closeDialogs"); }
    void queueLogoffScene() override { trace().push_back("logoffScene"); }
};

class RecordingEvaluator : public superengine::IEvaluator {
public:
    using IEvaluator::IEvaluator;
    void CheckPredictionChangeAsync() override { note("predictionChange"); }
    void CheckPredictionSoon() override { note("predictionSoon"); }
    void StopPredictionChecks() override { note("stop"); }
    void PreFetchNextActivity(bool) override { note("prefetch"); }

private:
    void note(const char* what) { trace().push_back("evaluator " + std::to_string(userId()) + " " + what); }
};

// The runtime's scenes as the actions see them: one scene, "Proj.Intro", whose calls are traced.
class FakeScene : public superengine::ActionRuntime::Scene {
public:
    // The comma operator writes the trace line first and then returns the flag, so a refused
    // preparation is traced as well.
    bool PrepareScene() override { return note("prepare"), prepares; }
    void GetExterns(std::vector<const String*>& names) override {
        // Three cases for the caller: a field the tests give a value, a name without a value, and
        // a null entry. In the road test just the first leads to a call of InitExtern.
        names = {UniqueString::Get("bDeveloper"), UniqueString::Get("unknownField"), nullptr};
    }
    void InitExtern(const String* name, const IVariant& value) override {
        note("extern " + std::string(*name) + "=" + std::string(value.toString()));
    }
    void GetRefList(std::list<Ref>& refs) override {
        // Four references for one expected shortcut: "pic" comes up three times with different
        // flags, and "gone" has no parameter to supply it. A caller that ignored the flags or did
        // not check for the parameter would trace more than one SetShortcut.
        refs = {{"pic", 4}, {"pic", 0}, {"gone", 2}, {"pic", 6}};
    }
    std::optional<bool> SetShortcut(const String& name, const String& project, const String& asset,
                                    const String& key, bool loadNow) override {
        note("shortcut " + std::string(name) + " " + std::string(project) + "|" + std::string(asset) + "|" +
             std::string(key) + (loadNow ? " now" : " later"));
        return true;
    }
    void RunScene(bool onWorker, unsigned mode) override {
        // The first number is the worker flag and the second the run mode, so "scene run 1 4" is a
        // start on a worker with mode 4.
        note("run " + std::to_string(onWorker) + " " + std::to_string(mode));
    }
    void OnParamChange(const String& name) override { note("paramChange " + std::string(name)); }

    bool prepares = true;

private:
    void note(const std::string& what) { trace().push_back("scene " + what); }
};

class FakeActionRuntime : public superengine::ActionRuntime {
public:
    Scene* FindScene(const String* project, const String* name) override {
        trace().push_back("find " + std::string(*project) + "|" + std::string(*name));
        // Only Proj.Intro exists. A null answer for another name is what sends a scene action down
        // its failure path.
        return *project == "Proj" && *name == "Intro" ? &scene : nullptr;
    }
    bool OnCommand(const String& text) override {
        trace().push_back("command " + std::string(text));
        return true;
    }
    void AddSceneFinishedListener(SceneFinishedListener* l) override { listeners.push_back(l); }
    void RemoveSceneFinishedListener(SceneFinishedListener* l) override {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
    }
    void finish(const char* qualifiedName) {
        // Walks a copy because a listener may remove itself while it is being called, which would
        // upset a loop over the list itself.
        for (SceneFinishedListener* l : std::vector<SceneFinishedListener*>(listeners))
            l->onSceneFinished(qualifiedName);
    }

    FakeScene scene;
    // Raw pointers that the listeners add and remove themselves. Tests check that the list is
    // empty once a scene has finished, since a leftover entry could outlive its action.
    std::vector<SceneFinishedListener*> listeners;
};

// Every message the queue delivers, as "class command".
class MessageRecorder : public AMThreadMessageHandler {
public:
    MessageRecorder() { IThreadMessage::GetQueue()->Register(this, nullptr); }
    ~MessageRecorder() override { IThreadMessage::GetQueue()->Unregister(this, nullptr); }
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& m) override {
        seen.push_back(std::string(*m->className()) + " " + std::string(*m->messageName()));
        arguments.push_back(m->argument());
    }
    std::vector<std::string> seen;
    std::vector<IVariant> arguments;
};

std::string roadFile() {
    return testsupport::dataPath("Supervisor/Engine/road.ini");
}

ByteString entryPointOf(const char* section) {
    return enginetest::entryPointOf(roadFile(), section);
}

// The common ground of the engine tests. SetUp installs the fakes by address, so instances must be
// gone before these members are destroyed; TearDown runs before that and sees to it. Releasing an
// instance can still complete activities and log, which needs the fakes in place.
class Supervisor : public ::testing::Test {
protected:
    void SetUp() override {
        trace().clear();
        superengine::UserStatus::enableTimers(false); // ticks are driven by the status tests themselves
        superengine::Session::install(&session);
        superengine::ISuperLog::install(&log);
        superengine::LogoffScene::install(&runtime);
        superengine::ActionRuntime::install(&actions);
        superengine::IEvaluator::installMaker([](unsigned uid) {
            return CountedPointer<superengine::IEvaluator>(new RecordingEvaluator(uid));
        });
        // The entry point source and its status are static, so values from an earlier test would
        // carry over without this reset.
        EntryPoints::status = CSuperCache::Loaded;
        EntryPoints::items.clear();
        CSupervisor::installEntryPointSource(&EntryPoints::load);
        CSupervisor::installEngine();
        enginetest::createFactories(); // the routing file is read before the first instance exists
        // Delivers whatever is still queued from before, so that it cannot reach this test's
        // instance.
        drainFrames();
    }
    void TearDown() override {
        // The identifiers that the tests use. An instance left in the map would be handed to the
        // next test, still loaded, and its Load would then fail.
        for (unsigned uid : {kLearner, 8u, 9u})
            CSupervisor::releaseInstance(uid);
        drainFrames();
        enginetest::uninstallEngine();
    }

    // The learner's Supervisor with the road loaded and the learner's level set.
    CountedPointer<CSupervisor> loadedRoad(int level) {
        EntryPoints::items = {entryPointOf("Entry")};
        CountedPointer<CSupervisor> s = CSupervisor::instance(kLearner);
        EXPECT_EQ(s->Load(), CSuperCache::Loaded);
        s->GetData()->setData("Learner", "level", IVariant(level));
        return s;
    }

    // Lists the names from the outermost node to the current one, so {"Road", "A"} means that A
    // runs inside the graph Road.
    static std::vector<std::string> stackOf(const CSupervisor& s) {
        std::vector<std::string> names;
        for (const auto& node : s.GetCurrentActivityList())
            names.push_back(std::string(node->name()));
        return names;
    }

    std::vector<std::string> eventsOfType(int type) const { return log.namesOfType(type); }

    FakeSession session{kLearner};
    RecordingLog log;
    RecordingRuntime runtime;
    FakeActionRuntime actions;
    ScopedRecordingProxies proxies;
    modeltest::FakeDownloadFactory downloads;
};

// --- instances
// ----------------------------------------------------------------------------------------------

TEST_F(Supervisor, InstancesAreRefusedForMinusOneAndForLearnersWithoutAGrantedRight) {
    // EXPECT_THROW sees nothing but the type. The inner handler therefore checks the code and the
    // text and throws again; without the rethrow the outer check would fail.
    EXPECT_THROW(
        {
            try {
                CSupervisor::instance(0xFFFFFFFFu);
            } catch (const IException& e) {
                EXPECT_EQ(e.code(), IException::kCurriculumData);
                EXPECT_EQ(std::string(e.message()), "Cannot start a supervisor using oid of -1.");
                throw;
            }
        },
        IException);
    // Another learner: refused without a right, and the data it reaches carries the session's token.
    EXPECT_THROW(CSupervisor::instance(8), IException);
    EXPECT_FALSE(CSupervisor::loaded(8));
    // Granting the right is the sole change between the refused call and this accepted one for
    // learner 8.
    session.granted.insert(8);
    CountedPointer<CSupervisor> other = CSupervisor::instance(8);
    EXPECT_EQ(std::string(other->GetData()->token().token), "T-session");
    EXPECT_FALSE(other->GetData()->isBareUser());
    // The map's entry is returned again; the logged-in learner's instance is a second one.
    EXPECT_EQ(CSupervisor::instance(8).get(), other.get());
    // Without an argument the question is about the logged-in learner, who has no instance yet
    // although learner 8 has one.
    EXPECT_FALSE(CSupervisor::loaded());
    EXPECT_EQ(CSupervisor::instance().get(), CSupervisor::instance(kLearner).get());
    EXPECT_TRUE(CSupervisor::loaded());
    // Nobody logged in: no instance can be made.
    session.loggedIn = false;
    EXPECT_THROW(CSupervisor::instance(9), IException);
    EXPECT_FALSE(CSupervisor::loaded());
}

TEST_F(Supervisor, AfterCleanupNoInstanceIsMade) {
    // Cleanup ends the process's Supervisors for good: run it in a child.
    EXPECT_EXIT(
        {
            CountedPointer<CSupervisor> s = CSupervisor::instance(kLearner);
            s = nullptr;
            CSupervisor::Cleanup();
            int refusals = 0;
            for (int i = 0; i < 2; ++i) {
                try {
                    CSupervisor::instance(kLearner);
                } catch (const IException& e) {
                    if (e.code() == IException::kSupervisorInstance &&
                        std::string(e.message()) == "Cannot start a supervisor after shutdown.")
                        ++refusals;
                }
            }
            CSupervisor::Cleanup(); // a second clean-up is harmless
            std::exit(refusals == 2 && !CSupervisor::loaded(kLearner) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Supervisor, LoadStatuses) {
    struct Case {
        const char* name;
        // The status the entry point source reports, which Load either turns into Loaded, as it
        // does for CacheOK, or hands on to its caller.
        unsigned int cacheStatus;
        std::vector<const char*> entryPoints; // sections of road.ini
        unsigned int expected;
        // Whether the learner's data must have been requested. The cases that end without a loaded
        // engine expect no such request, so a failure has to be found before the data is touched.
        bool dataLoaded;
    } cases[] = {
        {"loaded, empty list", CSuperCache::Loaded, {}, CSuperCache::Loaded, true},
        {"from the cache", CSuperCache::CacheOK, {"Entry"}, CSuperCache::Loaded, true},
        {"no subscription is handed on",
         CSuperCache::NoSubscription,
         {"Entry"},
         CSuperCache::NoSubscription,
         false},
        {"failed", CSuperCache::Failed, {}, CSuperCache::Failed, false},
        {"an entry point that is no join", CSuperCache::NetOK, {"Entry", "A"}, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryPoints::status = c.cacheStatus;
        EntryPoints::items.clear();
        for (const char* section : c.entryPoints)
            EntryPoints::items.push_back(entryPointOf(section));
        // The proxies belong to the fixture and collect calls across the cases, so the search for
        // "load AGData" needs an empty list.
        proxies.record.calls.clear();
        CountedPointer<CSupervisor> s = CSupervisor::instance(kLearner);
        EXPECT_EQ(s->Load(), c.expected);
        // The schedule exists exactly when the load succeeded; a failed load must not leave one
        // behind.
        EXPECT_EQ(bool(s->GetSchedule()), c.expected == CSuperCache::Loaded);
        const bool loadedData = std::find(proxies.record.calls.begin(), proxies.record.calls.end(),
                                          "load AGData") != proxies.record.calls.end();
        EXPECT_EQ(loadedData, c.dataLoaded);
        if (c.expected == CSuperCache::Loaded) {
            EXPECT_EQ(std::string(s->getActInfoLocked()->m_name), "Login");
            EXPECT_EQ(s->Load(), CSuperCache::Failed) << "a second Load changes nothing";
        }
        // Dropping the pointer and releasing the map's entry gives the next case an instance that
        // has not been loaded.
        s = nullptr;
        CSupervisor::releaseInstance(kLearner);
    }
}

TEST_F(Supervisor, AFailedDataLoadLeavesTheInstanceUnloadedSoThatLoadRetries) {
    EntryPoints::items = {entryPointOf("Entry")};
    CountedPointer<CSupervisor> s = CSupervisor::instance(kLearner);
    // The exception from the data proxy must come out of Load as the status Failed. The second
    // attempt then succeeds on the same object, whereas a repeated Load after a success is
    // refused.
    proxies.record.throwOnLoad = true;
    EXPECT_EQ(s->Load(), CSuperCache::Failed);
    EXPECT_FALSE(s->GetSchedule());
    proxies.record.throwOnLoad = false;
    EXPECT_EQ(s->Load(), CSuperCache::Loaded);
    EXPECT_TRUE(s->GetSchedule());
}

// The last records (the completions closed here) reach the server before the session ends there.
TEST_F(Supervisor, PreLogoutRecordsTheLogoutCompletesSavesProcessesTheLogAndWaitsForItsUploadInOrder) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // Cleared after the road has started, so that the first trace line is the first act of the
    // shutdown.
    trace().clear();
    proxies.record.calls.clear();
    s->preLogoutShutdown();
    ASSERT_GE(trace().size(), 3u);
    // The Logout event and the evaluator's stop come first. What the completions add lies in
    // between, and the queue is processed after them, so their events are part of what the final
    // wait covers.
    EXPECT_EQ(trace().front(), "event Logout 23");
    EXPECT_EQ(trace()[1], "evaluator 7 stop");
    EXPECT_EQ(trace()[trace().size() - 2], "processQueue");
    EXPECT_EQ(trace().back(), "waitForPendingUploads");
    EXPECT_TRUE(stackOf(*s).empty());
    // The shutdown's save is traced as "commit 1" and must be the last proxy call. A save point
    // during the road shows up as "commit 0", so the two can be told apart.
    EXPECT_EQ(proxies.record.calls.back(), "commit 1");
    // The phase runs once; afterwards no evaluator is made and messages no longer reach the instance.
    trace().clear();
    s->preLogoutShutdown();
    EXPECT_TRUE(trace().empty());
    EXPECT_FALSE(s->GetEvaluator());
    s->NI_CompleteCurrentActivity(true);
    MessageRecorder recorder;
    drainFrames();
    // Nothing will fetch, so the runtime's wait is ended by "DownloadAborted".
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Super DownloadBegin", "Super DownloadAborted"}));
}

TEST_F(Supervisor, ShutdownAsyncReleasesTheInstanceOnAWorker) {
    CountedPointer<CSupervisor> s = loadedRoad(1);
    // Without this the local pointer would keep the instance alive after the worker has released
    // it.
    s = nullptr;
    CSupervisor::ShutdownAsync(kLearner);
    // The release happens on another thread, so the test polls for it. The limit of 20 seconds
    // turns a release that does not happen into a failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (CSupervisor::loaded(kLearner) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(CSupervisor::loaded(kLearner));
    EXPECT_NE(std::find(proxies.record.calls.begin(), proxies.record.calls.end(), "commit 1"),
              proxies.record.calls.end());
    CSupervisor::ShutdownAsync(kLearner); // unknown now: nothing happens
}

// --- the road
// -----------------------------------------------------------------------------------------------

TEST_F(Supervisor, TheDecisionPicksByTheLearnersData) {
    for (int level : {5, 1}) {
        SCOPED_TRACE(level);
        // The log belongs to the fixture and the loop runs twice, so the first pass must not leave
        // its events to the second.
        log.events.clear();
        CountedPointer<CSupervisor> s = loadedRoad(level);
        s->NI_RunFirstActivity();
        drainFrames();
        const std::string first = level > 2 ? "A" : "Easy";
        EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", first}));
        // Road is on the stack as well but logs no begin, so one event is expected and not two.
        EXPECT_EQ(eventsOfType(superengine::ISuperLog::ActivityBegin), (std::vector<std::string>{first}));
        // Releasing completes the stack (whose nodes look the learner's Supervisor up) without making a new
        // instance behind the one released.
        s = nullptr;
        CSupervisor::releaseInstance(kLearner);
        EXPECT_FALSE(CSupervisor::loaded(kLearner));
        // The release itself completes the open activity, which is why a completion is logged
        // although the test did not ask for one.
        EXPECT_EQ(eventsOfType(superengine::ISuperLog::ActivityComplete), (std::vector<std::string>{first}));
    }
}

TEST_F(Supervisor, TheRoadFromTheFirstActivityThroughASceneAndTheHandshakeBackToTheDefault) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    // Gives the scene's first external field a value to receive. It is set before the start
    // because the values are handed over while the scene is being prepared.
    s->GetData()->setTransientData("Supervisor", "bDeveloper", IVariant(true));
    proxies.record.calls.clear();
    trace().clear();
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // A's save point (A: everything) saved the data before the scene ran.
    EXPECT_NE(std::find(proxies.record.calls.begin(), proxies.record.calls.end(), "commit 0"),
              proxies.record.calls.end());
    // The runtime prepared the scene, got the learner's value for its external field, the shortcut from the
    // activity parameter (bag and key flags only), and the start with run mode 1.
    std::vector<std::string> sceneCalls;
    // Picks the lines of the scene and of its lookup; events, evaluator calls and queue work share
    // the trace and would get in the way of the comparison.
    for (const std::string& line : trace())
        if (line.rfind("scene ", 0) == 0 || line.rfind("find ", 0) == 0)
            sceneCalls.push_back(line);
    EXPECT_EQ(sceneCalls,
              (std::vector<std::string>{"find Proj|Intro", "scene prepare", "scene extern bDeveloper=true",
                                        "scene shortcut pic Art|Pics|Cat later", "scene run 1 1"}));
    const std::vector<std::string> expectedEvents{"A 15", "Proj.Intro 17", "Proj.Intro 18", "Proj.Intro 11"};
    std::vector<std::string> events;
    // Context events are left out so that the list shows just the activity and its scene: the
    // begin of A followed by three events named after the scene.
    for (const auto& e : log.events)
        if (e.type != superengine::ISuperLog::SupervisorContext)
            events.push_back(e.name + " " + std::to_string(e.type));
    EXPECT_EQ(events, expectedEvents);
    // Entries 1 and 2 belong to the scene. The first carries the values given to its fields, the
    // second its references as text, where project, asset and key become "Art.Pics(Cat)".
    EXPECT_EQ(std::string(log.events[1].data.toVDictionary()->at("bDeveloper").toString()), "true");
    EXPECT_EQ(std::string(log.events[2].data.toVDictionary()->at("pic").toString()), "Art.Pics(Cat)");
    // Another scene's end is ignored; the scene's own completes A and B begins.
    actions.finish("Other.Intro");
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    actions.finish("Proj.Intro");
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "B"}));
    // The action must take itself off the list when its scene ends; otherwise a later end of the
    // same scene would reach it again.
    EXPECT_TRUE(actions.listeners.empty());
    // B completes through the handshake: nothing until the evaluator's "ActivityReady".
    trace().clear();
    MessageRecorder recorder;
    s->NI_CompleteCurrentActivity(true);
    // The call has completed nothing yet: it sets the wait, asks the evaluator to fetch ahead and
    // posts DownloadBegin. B therefore stays current until an answer arrives.
    EXPECT_TRUE(s->waitingForDownload());
    EXPECT_EQ(trace(), (std::vector<std::string>{"evaluator 7 prefetch"}));
    drainFrames();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Super DownloadBegin"}));
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "B"}));
    // B has no follower: the subject completes outward and the default runs A again.
    IThreadMessage::Post("Super", "ActivityReady", IVariant());
    drainFrames();
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // A second "ActivityReady" completes nothing.
    IThreadMessage::Post("Super", "ActivityReady", IVariant());
    drainFrames();
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    EXPECT_EQ(eventsOfType(superengine::ISuperLog::ActivityBegin), (std::vector<std::string>{"A", "B", "A"}));
}

// The learner log on the road: each activity's events make one record, stored when the next activity logs its
// first event; every record but the session's begins with its context.
TEST_F(Supervisor, TheLearnerLogKeepsOneRecordPerActivityOnTheRoad) {
    // Gives the real log a folder and a clock. The time goes up by one at each request, so no two
    // readings are equal, and the network is reported as not ready, so the records are looked for
    // as files in the folder.
    class RoadLogHost : public superengine::SuperLogHost {
    public:
        explicit RoadLogHost(const std::string& dir) : m_dir(dir) {}
        uint64_t serverTime() override { return ++now; }
        bool networkReady() override { return false; }
        QXString<char> folder() override { return m_dir.c_str(); }
        std::string m_dir;
        uint64_t now = 1700000000;
    };
    testsupport::ScopedTempDir dir;
    RoadLogHost host(dir.path());
    superengine::SuperLog superLog(&host);
    // Takes the place of the fixture's recording log for this test, since here the stored records
    // matter and not the single events.
    superengine::ISuperLog::install(&superLog);
    CountedPointer<CSupervisor> s = loadedRoad(5);
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    actions.finish("Proj.Intro");
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "B"}));
    s->NI_CompleteCurrentActivity(true);
    drainFrames();
    IThreadMessage::Post("Super", "ActivityReady", IVariant());
    drainFrames();
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    superengine::ISuperLog::ProcessQueue();
    // The fixture's log goes back in while superLog still exists; events logged during TearDown
    // would otherwise go to a destroyed object. The stores are flushed before the folder is
    // listed, so that no file is missed.
    superengine::ISuperLog::install(&log);
    superLog.flushStores();

    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        names.push_back(item.path().filename().string());
    // A directory is listed in no set order. The comparison with the order of the activities
    // relies on the file names sorting in the order in which the records were stored.
    std::sort(names.begin(), names.end());
    std::vector<std::string> activities;
    for (const std::string& name : names) {
        std::ifstream in(dir / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        superengine::SuperLogFile file;
        ASSERT_TRUE(superengine::SuperLogFiles::decipherAndDecode(
            ByteString(std::basic_string<unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        bytes.size())),
            file));
        EXPECT_EQ(file.user, kLearner);
        // Asserted and not just expected because the next statement dereferences the first entry.
        ASSERT_FALSE(file.record.m_entries.empty());
        const ISuperLogEntry& first = *file.record.m_entries.front();
        if (first.m_eventType != superengine::ISuperLog::SessionStart) {
            EXPECT_EQ(std::string(first.m_name), "Context");
            EXPECT_EQ(first.m_offset, 0u);
        }
        activities.push_back(std::string(file.record.m_activityName));
    }
    // A, B and the A started again by the default give three records, so the second run of A must
    // not be added to the first one's record.
    EXPECT_EQ(activities, (std::vector<std::string>{"Activity A", "Activity B", "Activity A"}));
}

// A record counts as scored when its activity's scoring criterion holds on the learner's data as of the
// record's last event: A's "{level} >= 5" for a learner whose level is 5 or 3 as A begins (both reach A) and
// 5, 3, 9 or 1 when A completes (as a script writes an answer's score while the activity runs); B has no
// criterion and is never scored.
TEST_F(Supervisor, TheLearnerLogScoresARecordByItsActivitysCriterion) {
    class RoadLogHost : public superengine::SuperLogHost {
    public:
        explicit RoadLogHost(const std::string& dir) : m_dir(dir) {}
        uint64_t serverTime() override { return ++now; }
        bool networkReady() override { return false; }
        QXString<char> folder() override { return m_dir.c_str(); }
        std::string m_dir;
        uint64_t now = 1700000000;
    };
    struct Case {
        int begins;
        int completes;
        bool scored;
    };
    // The limit is 5. The first two cases keep their level, and the last two cross the limit while
    // A runs: 3 then 9 must be scored and 5 then 1 must not, so the level at the end decides.
    for (const Case& c : {Case{5, 5, true}, Case{3, 3, false}, Case{3, 9, true}, Case{5, 1, false}}) {
        SCOPED_TRACE("level " + std::to_string(c.begins) + " then " + std::to_string(c.completes));
        testsupport::ScopedTempDir dir;
        RoadLogHost host(dir.path());
        superengine::SuperLog superLog(&host);
        superengine::ISuperLog::install(&superLog);
        CountedPointer<CSupervisor> s = loadedRoad(c.begins);
        s->NI_RunFirstActivity();
        drainFrames();
        ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
        // Asked while A is running, the criterion is checked against the present level: true for 5
        // and false for 3. This answer may differ from the flag stored at the end.
        EXPECT_EQ(superLog.GetCurrentLogScoring(), c.begins >= 5);
        // Changed before the scene ends, since the completion of A logs the last event of its
        // record and the flag follows the data at that point.
        s->GetData()->setData("Learner", "level", IVariant(c.completes));
        actions.finish("Proj.Intro");
        ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "B"}));
        superengine::ISuperLog::ProcessQueue();
        superengine::ISuperLog::install(&log);
        superLog.flushStores();

        // Keyed by the activity's name. This works because a case stops in B, so neither A nor B
        // can have a second record that would overwrite the first.
        std::map<std::string, bool> flags;
        for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
            std::ifstream in(item.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            superengine::SuperLogFile file;
            ASSERT_TRUE(superengine::SuperLogFiles::decipherAndDecode(
                ByteString(std::basic_string<unsigned char>(
                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())),
                file));
            flags[std::string(file.record.m_activityName)] = file.record.m_flag;
        }
        EXPECT_EQ(flags, (std::map<std::string, bool>{{"Activity A", c.scored}, {"Activity B", false}}));
        // The next case needs an instance that can be loaded again. The release completes B, and
        // by now those events go to the fixture's log.
        CSupervisor::releaseInstance(kLearner);
        drainFrames();
    }
}

TEST_F(Supervisor, ActivityReadyAfterRunDefaultCompletesNothing) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    s->NI_RunFirstActivity();
    drainFrames();
    s->NI_CompleteCurrentActivity(true);
    s->NI_RunDefaultActivity(); // clears the wait; the default reruns A
    EXPECT_FALSE(s->waitingForDownload());
    IThreadMessage::Post("Super", "ActivityReady", IVariant());
    drainFrames();
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // Two begins of A, the first start and the default. A third would mean that the late message
    // had completed an activity nobody was waiting for.
    EXPECT_EQ(eventsOfType(superengine::ISuperLog::ActivityBegin), (std::vector<std::string>{"A", "A"}));
}

// --- the stack ------------------------------------------------------------------------------------------

TEST_F(Supervisor, StackEdges) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    s->NI_RunFirstActivity();
    drainFrames();
    // Bounds of GetParentActivity.
    EXPECT_EQ(s->GetParentActivity(0).get(), s->GetCurrentActivity().get());
    EXPECT_EQ(std::string(s->GetParentActivity(1)->name()), "Road");
    EXPECT_FALSE(s->GetParentActivity(2));
    EXPECT_FALSE(s->GetParentActivity(-1));
    String path;
    s->GetCurrentActivityPath(path);
    EXPECT_EQ(std::string(path), "Road.A");
    // A node that is not on the stack: nothing changes, even with routing.
    CountedPointer<AActivity> stranger;
    // A node imported here was not begun, so it is not on the stack. The pointer returned by
    // importIni lasts until the end of the statement, by which time stranger holds the node
    // itself.
    stranger = dynamic_cast<AActivity*>(AGIniParser::importIni(roadFile().c_str(), "B").get());
    ASSERT_TRUE(stranger);
    testsupport::LogCapture capture;
    s->CompleteActivity(stranger, true);
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    EXPECT_EQ(capture.matching("Activity not found! Unable to complete activity: B").size(), 1u);
    // Completing the graph around the current activity pops both; the subject has no follower, so the
    // default runs and A begins again.
    s->CompleteActivity(s->GetParentActivity(1), true);
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // Without routing the stack simply empties.
    s->completeAllActivities();
    EXPECT_TRUE(stackOf(*s).empty());
    EXPECT_FALSE(s->GetCurrentActivity());
    // An empty list has no path, and the return value says so.
    EXPECT_FALSE(CSupervisor::BuildActivityString({}, path));
}

TEST_F(Supervisor, DefaultBehaviourFlags) {
    struct Case {
        uint32_t flags;
        // The target is stored as transient data and used once: the run must remove it, so the
        // next default is the normal one again.
        const char* overrideTarget; // null: none stored
        std::vector<std::string> posted;
        bool defaultRan;
    } cases[] = {
        {0x01, nullptr, {}, true},
        {0x01, "Road.B", {}, true}, // the target runs instead of the default
        {0x04, nullptr, {"Super ResumeCurrentActivity"}, false},
        {0x08, nullptr, {"Super RunDefaultOverridden"}, true},
        {0x10, nullptr, {"Super RunLogoff"}, false},
        {0x18, nullptr, {"Super RunDefaultOverridden", "Super RunLogoff"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        log.events.clear();
        CountedPointer<CSupervisor> s = loadedRoad(5);
        // Stored after the load and before the run, because RunDefaultActivity looks for the
        // target when it is called.
        if (c.overrideTarget)
            s->GetData()->setTransientData("Supervisor", "overrideDefault",
                                           IVariant(String(c.overrideTarget)));
        s->getStateLock()->m_uDefaultBehavior = c.flags;
        s->RunDefaultActivity();
        EXPECT_EQ(!eventsOfType(superengine::ISuperLog::ActivityBegin).empty(), c.defaultRan);
        if (c.overrideTarget) {
            EXPECT_TRUE(s->GetData()->isTransientDataNull("Supervisor", "overrideDefault"));
            EXPECT_EQ(eventsOfType(superengine::ISuperLog::ActivityBegin), (std::vector<std::string>{"B"}));
            EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "B"}));
        }
        // Only what the flags posted (the log-off message is not drained into a log-off here).
        IThreadMessageQueue::MessageList pending;
        // Takes the messages out of the queue without delivering them, so their order can be
        // compared and RunLogoff does not act on the instance.
        IThreadMessage::GetQueue()->Get(pending);
        std::vector<std::string> posted;
        for (const auto& m : pending)
            posted.push_back(std::string(*m->className()) + " " + std::string(*m->messageName()));
        EXPECT_EQ(posted, c.posted);
        s = nullptr;
        CSupervisor::releaseInstance(kLearner);
    }
}

TEST_F(Supervisor, SavePointTypes) {
    struct Case {
        AActivity::SavePointType type;
        // The three columns are independent results: whether the log's queue is processed, whether
        // the data is saved, and which context event is logged in place of queue processing.
        // kLogOnly processes without saving, and the two types ending in NoLog save without
        // processing.
        bool processesQueue;
        bool saves;
        const char* contextEvent;
    } cases[] = {
        {AActivity::kNoSavePoint, false, false, nullptr},
        {AActivity::kIncludeAll, true, true, nullptr},
        {AActivity::kIncludeParent, true, true, nullptr},
        {AActivity::kLogOnly, true, false, nullptr},
        {AActivity::kSaveAllNoLog, false, true, "SavePoint(All)"},
        {AActivity::kParentNoLog, false, true, "SavePoint(Parent)"},
    };
    CountedPointer<CSupervisor> s = loadedRoad(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // A new node for each case, since completing it at the end uses it up. It needs the
        // learner's identifier because nodes look up their Supervisor by it.
        CountedPointer<AActivity> node;
        node = dynamic_cast<AActivity*>(AGIniParser::importIni(roadFile().c_str(), "B").get());
        node->UserId(kLearner);
        node->setSavePointType(c.type);
        trace().clear();
        log.events.clear();
        proxies.record.calls.clear();
        s->BeginNewActivity(node);
        EXPECT_EQ(std::find(trace().begin(), trace().end(), "processQueue") != trace().end(),
                  c.processesQueue);
        EXPECT_EQ(std::find(proxies.record.calls.begin(), proxies.record.calls.end(), "commit 0") !=
                      proxies.record.calls.end(),
                  c.saves);
        const std::vector<std::string> context = eventsOfType(superengine::ISuperLog::SupervisorContext);
        EXPECT_EQ(context.size(), c.contextEvent ? 1u : 0u);
        if (c.contextEvent && !context.empty()) {
            EXPECT_EQ(context.front(), c.contextEvent);
            // The context event carries the name of the activity whose save point it marks. It
            // must be the last event, because the log's last entry is read here.
            EXPECT_EQ(std::string(log.events.back().data.toString()), "B");
        }
        s->completeAllActivities();
    }
    // After "VersionMismatch" a save point logs off instead of finishing the begin.
    IThreadMessage::Post("Runtime", "VersionMismatch", IVariant());
    drainFrames();
    EXPECT_TRUE(s->versionMismatch());
    CountedPointer<AActivity> node;
    node = dynamic_cast<AActivity*>(AGIniParser::importIni(roadFile().c_str(), "B").get());
    node->UserId(kLearner);
    node->setSavePointType(AActivity::kIncludeAll);
    MessageRecorder recorder;
    trace().clear();
    s->BeginNewActivity(node);
    // No evaluator call may follow, since the begin stops at the save point; the log-off has been
    // posted but not yet delivered.
    EXPECT_TRUE(std::none_of(trace().begin(), trace().end(),
                             [](const std::string& t) { return t.rfind("evaluator", 0) == 0; }));
    drainFrames();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Super RunLogoff"}));
    EXPECT_TRUE(stackOf(*s).empty()) << "the log-off completed everything";
}

// --- messages
// -----------------------------------------------------------------------------------------------

TEST_F(Supervisor, SuperCommands) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // ccoStatus: only for this learner; a wrong-typed argument reads as empty values.
    IThreadMessage::Post(
        "Super", "ccoStatus",
        supervisortest::dictOf(
            {{"iuserOid", IVariant(8u)}, {"type", String("Roster")}, {"status", IVariant(3)}}));
    IThreadMessage::Post("Super", "ccoStatus", IVariant(String("not a dictionary")));
    drainFrames();
    // Neither message may have left a value: the first names learner 8, and the second has no
    // dictionary from which a learner could be read.
    EXPECT_TRUE(s->GetData()->isTransientDataNull("CCOStatus", "Roster"));
    IThreadMessage::Post(
        "Super", "ccoStatus",
        supervisortest::dictOf(
            {{"iuserOid", IVariant(kLearner)}, {"type", String("Roster")}, {"status", IVariant(3)}}));
    drainFrames();
    EXPECT_EQ(s->GetData()->getTransientData("CCOStatus", "Roster").toInt(), 3);
    // LoadDef: asks for a prediction check only with a true status.
    trace().clear();
    IThreadMessage::Post("Super", "LoadDef",
                         supervisortest::dictOf({{"oid", IVariant(4u)}, {"status", false}}));
    drainFrames();
    EXPECT_TRUE(trace().empty());
    IThreadMessage::Post("Super", "LoadDef",
                         supervisortest::dictOf({{"oid", IVariant(4u)}, {"status", true}}));
    drainFrames();
    EXPECT_EQ(trace(), (std::vector<std::string>{"evaluator 7 predictionChange"}));
    // CompleteCurrent with false completes without routing; with null, with routing.
    IThreadMessage::Post("Super", "CompleteCurrent", IVariant(false));
    drainFrames();
    // Without routing only A is taken off. Road stays on the stack with no activity inside it,
    // which is the starting point for the next command.
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road"}));
    // With level 1 the decision would pick Easy. That A begins all the same shows that the default
    // did not go through the decision again.
    s->GetData()->setData("Learner", "level", IVariant(1));
    IThreadMessage::Post("Super", "CompleteCurrent", IVariant());
    drainFrames();
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}))
        << "the subject completed and the default entered it again at its start tag, past the decision";
    // DownloadAborted ends a wait without completing.
    s->NI_CompleteCurrentActivity(true);
    IThreadMessage::Post("Super", "DownloadAborted", IVariant());
    drainFrames();
    EXPECT_FALSE(s->waitingForDownload());
    // The wait has already been ended by DownloadAborted, so this message finds nothing to
    // complete and A stays.
    IThreadMessage::Post("Super", "ActivityReady", IVariant());
    drainFrames();
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // The handler answers for the commands it knows only.
    const CSupervisor::Tokens& t = CSupervisor::tokens();
    EXPECT_TRUE(s->HandleThreadMessage(CountedPointer<IThreadMessage>(
        new IThreadMessage(t.superClass, t.resumeCurrentActivity, IVariant()))));
    // DownloadBegin is a message that the engine posts itself, so it belongs to the right class
    // but is not a command for it.
    EXPECT_FALSE(s->HandleThreadMessage(
        CountedPointer<IThreadMessage>(new IThreadMessage(t.superClass, t.downloadBegin, IVariant(true)))));
    // The class is checked as well as the name: runDefault is turned down when it comes from the
    // runtime's class. A null message is also answered with false and not dereferenced.
    EXPECT_FALSE(s->HandleThreadMessage(
        CountedPointer<IThreadMessage>(new IThreadMessage(t.runtimeClass, t.runDefault, IVariant()))));
    EXPECT_FALSE(s->HandleThreadMessage(CountedPointer<IThreadMessage>()));
}

TEST_F(Supervisor, RunLogoffCompletesTheStackThenClosesDialogsThenQueuesTheLogoffScene) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    s->NI_RunFirstActivity();
    drainFrames();
    trace().clear();
    log.events.clear();
    s->NI_RunLogoff();
    drainFrames();
    EXPECT_TRUE(stackOf(*s).empty());
    EXPECT_EQ(eventsOfType(superengine::ISuperLog::ActivityComplete), (std::vector<std::string>{"A"}));
    ASSERT_GE(trace().size(), 2u);
    // Compares the end of the trace, because the number of lines from the completions before it
    // does not matter here.
    EXPECT_EQ(std::vector<std::string>(trace().end() - 2, trace().end()),
              (std::vector<std::string>{"closeDialogs", "logoffScene"}));
    // Every completion came before the dialogs closed.
    EXPECT_EQ(trace().front(), "event A 16");
    // Off the main thread the log-off is handed to the main thread as "RunLogoff".
    s->NI_RunFirstActivity();
    drainFrames();
    trace().clear();
    MessageRecorder recorder;
    std::thread worker([&] { s->RunLogoff(); });
    worker.join();
    // The worker has already been joined, so an empty trace and an unchanged stack prove that it
    // did nothing but post the message.
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    drainFrames();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Super RunLogoff"}));
    EXPECT_TRUE(stackOf(*s).empty());
}

// However many paths ask for the log-off (a failing activity, the time limit, a script; from the main thread
// and from others, before and after it ran), it runs once: the dialogs closed and one log-off scene queued.
TEST_F(Supervisor, TheLogoffRunsOnceHoweverManyPathsAskForIt) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    s->NI_RunFirstActivity();
    drainFrames();
    trace().clear();
    // Two requests from the main thread and one from a worker are pending before the first of them
    // runs; a direct call follows after the log-off. This covers requests that arrive together as
    // well as one that comes late.
    s->NI_RunLogoff();
    s->NI_RunLogoff();
    std::thread worker([&] { s->RunLogoff(); });
    worker.join();
    drainFrames();
    s->RunLogoff();
    drainFrames();
    EXPECT_TRUE(s->logoffRun());
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "closeDialogs"), 1)
        << testing::PrintToString(trace());
    EXPECT_EQ(std::count(trace().begin(), trace().end(), "logoffScene"), 1)
        << testing::PrintToString(trace());
}

// --- actions --------------------------------------------------------------------------------------------

TEST_F(Supervisor, TheFourActions) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    // Puts a new B on the stack as its only node and returns it as the activity for an action to
    // run on. Its followers are removed so that completing it does not lead to another activity of
    // the road by that way.
    auto onStack = [&] {
        CountedPointer<IActivity> node;
        node = dynamic_cast<IActivity*>(AGIniParser::importIni(roadFile().c_str(), "B").get());
        node->UserId(kLearner);
        node->RemoveFollowers();
        s->BeginNewActivity(CountedPointer<AActivity>(node));
        return node;
    };
    {
        SCOPED_TRACE("scene not found: log-off instead");
        CountedPointer<IActivity> node = onStack();
        AGSceneAction action;
        action.setTarget("Missing");
        trace().clear();
        EXPECT_FALSE(action.Execute(*node));
        // A target without a dot is taken as a scene name with an empty project, hence nothing
        // before the bar.
        EXPECT_EQ(trace().front(), "find |Missing");
        EXPECT_EQ(std::vector<std::string>(trace().end() - 2, trace().end()),
                  (std::vector<std::string>{"closeDialogs", "logoffScene"}));
        EXPECT_TRUE(stackOf(*s).empty());
    }
    {
        SCOPED_TRACE("scene that does not prepare");
        CountedPointer<IActivity> node = onStack();
        AGSceneAction action;
        action.setTarget("Proj.Intro");
        // The scene is found but refuses to prepare. The flag is set back right after the call
        // because the later blocks use the same scene object.
        actions.scene.prepares = false;
        EXPECT_FALSE(action.Execute(*node));
        actions.scene.prepares = true;
        EXPECT_TRUE(stackOf(*s).empty());
        // The failed start must not leave a listener behind, since the action ends with this
        // block.
        EXPECT_TRUE(actions.listeners.empty());
    }
    {
        SCOPED_TRACE("scene without autoDone never completes");
        CountedPointer<IActivity> node = onStack();
        AGSceneAction action;
        action.setTarget("Proj.Intro");
        EXPECT_TRUE(action.Execute(*node));
        // Without autoDone the action does not subscribe, so the end of the scene passes unnoticed
        // and B stays on the stack until the test completes it.
        EXPECT_FALSE(action.listening());
        actions.finish("Proj.Intro");
        EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"B"}));
        s->completeAllActivities();
    }
    {
        SCOPED_TRACE("event: a third token is ignored; a missing parameter keeps the default");
        CountedPointer<IActivity> node = onStack();
        AGSceneEventAction action;
        // Of the three parts the first two name project and scene, which the lookup in the trace
        // confirms. The action data names the parameter that is passed to OnParamChange.
        action.setTarget("Proj.Intro.extra");
        action.setActionData("nothing");
        trace().clear();
        log.events.clear();
        EXPECT_TRUE(action.Execute(*node));
        EXPECT_EQ(trace().front(), "find Proj|Intro");
        EXPECT_EQ(trace().back(), "scene paramChange nothing");
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.back().type, superengine::ISuperLog::SceneRun);
        EXPECT_EQ(std::string(log.events.back().data.toString()), "nothing");
        s->completeAllActivities();
    }
    {
        SCOPED_TRACE("tool: the command runs, autoDone completes");
        CountedPointer<IActivity> node = onStack();
        AGToolAction action;
        action.setTarget("Supervisor.RunFirstActivity()");
        action.setAutoDone(true);
        trace().clear();
        EXPECT_TRUE(action.Execute(*node));
        EXPECT_EQ(trace().front(), "command Supervisor.RunFirstActivity()");
        // Shows just that B is gone. What runs after it is up to the routing and not the subject
        // here, so the stack is not compared with a fixed list.
        EXPECT_NE(stackOf(*s), (std::vector<std::string>{"B"}));
        s->completeAllActivities();
    }
    {
        SCOPED_TRACE("script: a fresh object per call, released after; autoDone completes");
        // Records the script calls made during this block, with a number for each object created.
        scripttest::RecordingScripts scripts;
        CountedPointer<IActivity> node = onStack();
        AGScriptAction action;
        action.setTarget("Lesson.check");
        action.Execute(*node);
        // The order matters: the object is created, called and then released, and the release
        // carries the same number as the creation, so no object is left over. setAutoDone is not
        // called in this block, yet B must be completed.
        EXPECT_EQ(scripts.calls,
                  (std::vector<std::string>{"new Lesson 1", "invoke 1 check ()", "release 1"}));
        EXPECT_NE(stackOf(*s), (std::vector<std::string>{"B"}));
        s->completeAllActivities();
    }
}

// --- the machine's figures, the run mode and the Supervisor tool -----------------------------------------

// MemTotal of /proc/meminfo in kilobytes, read here with nothing of ours.
uint32_t procMemTotalKb() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    while (in >> key >> value >> unit)
        if (key == "MemTotal:")
            return static_cast<uint32_t>(value);
    return 0;
}

TEST_F(Supervisor, PostLoadWorkClearsTheSessionKeysAndLogsTheSessionStartWithTheMachinesFigures) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    for (const char* key : {"Open", "Total", "history"})
        s->GetData()->setData("Sessions", key, IVariant(3));
    s->GetData()->setData("Sessions", "kept", IVariant(4));
    // The skew is static and so shared by the whole process; it is set back to 0 after the call,
    // so that later tests are not affected.
    IAdmin::serverTimeSkew(-42L);
    log.events.clear();
    s->postLoadWork();
    IAdmin::serverTimeSkew(0L);
    for (const char* key : {"Open", "Total", "history"})
        EXPECT_TRUE(s->GetData()->isDataNull("Sessions", key)) << key;
    // The clearing is limited to the three named keys, and another key in the same module must
    // survive.
    EXPECT_EQ(s->GetData()->getData("Sessions", "kept").toInt32(), 4);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].name, "Supervisor Loaded");
    EXPECT_EQ(log.events[0].type, superengine::ISuperLog::SessionStart);
    const CountedPointer<VDictionary> info = log.events[0].data.toVDictionary();
    ASSERT_TRUE(info);
    // The dictionary is walked in key order, so the expected list is alphabetical. Comparing the
    // whole list also catches a key that was added or dropped.
    std::vector<std::string> keys;
    for (const auto& [key, value] : *info)
        keys.push_back(std::string(key));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"MemFree", "MemTotal", "OS", "SchoolYear", "SessionID", "TimeSkew"}));
    // Linux names itself; the memory is the kernel's in kilobytes, the free part no more than the total.
    EXPECT_NE(std::string(info->at("OS").toString()).find("Linux"), std::string::npos)
        << info->at("OS").toString();
    const uint32_t total = procMemTotalKb();
    ASSERT_GT(total, 0u);
    EXPECT_EQ(static_cast<uint32_t>(info->at("MemTotal").toInt32()), total);
    const uint32_t free = static_cast<uint32_t>(info->at("MemFree").toInt32());
    EXPECT_GT(free, 0u);
    // The free memory changes from moment to moment, so it is held between 0 and the total and not
    // compared with a second reading.
    EXPECT_LE(free, total);
    EXPECT_EQ(info->at("TimeSkew").toInt32(), -42);
    EXPECT_EQ(info->at("SchoolYear").toInt32(), 2026);
    EXPECT_EQ(std::string(info->at("SessionID").toString()), "T-session");
}

TEST_F(Supervisor, TheRuntimeContextMergesOnlyWhereAskedAndTheSceneRunModeIsUsedOnce) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    IVariant value;
    EXPECT_FALSE(s->getRuntimeContext("SceneRunMode", value));
    s->clearRuntimeContext("SceneRunMode"); // no context: nothing to remove
    // The last argument says whether an existing entry may be replaced. With false the first call
    // stores 4 and the second is refused and returns false, so 4 remains; with true the entry
    // "other" goes from 1 to 2.
    EXPECT_TRUE(s->mergeRuntimeContext("SceneRunMode", IVariant(4), false));
    EXPECT_FALSE(s->mergeRuntimeContext("SceneRunMode", IVariant(9), false));
    ASSERT_TRUE(s->getRuntimeContext("SceneRunMode", value));
    EXPECT_EQ(value.toInt32(), 4);
    EXPECT_TRUE(s->mergeRuntimeContext("other", IVariant(1), false));
    EXPECT_TRUE(s->mergeRuntimeContext("other", IVariant(2), true));
    ASSERT_TRUE(s->getRuntimeContext("other", value));
    EXPECT_EQ(value.toInt32(), 2);

    // A scene starts with the mode left in the context, which is then gone: the next scene starts with 1.
    auto runs = [] {
        std::vector<std::string> lines;
        for (const std::string& line : trace())
            if (line.rfind("scene run", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    trace().clear();
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    EXPECT_EQ(runs(), (std::vector<std::string>{"scene run 1 4"}));
    // The mode 4 was used for the scene just started and removed from the context, which is why
    // the run below falls back to mode 1.
    EXPECT_FALSE(s->getRuntimeContext("SceneRunMode", value));
    EXPECT_TRUE(s->getRuntimeContext("other", value)) << "only the run mode is taken";
    // Starts A again and with it the same scene, so the two runs differ in nothing but their mode.
    s->RunDefaultActivity();
    EXPECT_EQ(runs(), (std::vector<std::string>{"scene run 1 4", "scene run 1 1"}));
}

TEST_F(Supervisor, TheSupervisorToolsCallsReachTheLoggedInLearnersEngine) {
    CountedPointer<CSupervisor> s = loadedRoad(5);
    std::shared_ptr<supapi::SupervisorCalls> calls = supapi::SupervisorCalls::instance();
    ASSERT_TRUE(calls);
    calls->NI_RunFirstActivity();
    // The first activity is checked after the queue has been drained, whereas the two calls below
    // change the stack before they return.
    drainFrames();
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    // Completes A at once, without the wait for a download that NI_CompleteCurrentActivity would
    // set up, so B is current on the next line.
    calls->CompleteCurrentActivity(true);
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "B"}));
    calls->RunDefaultActivity();
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Road", "A"}));
    trace().clear();
    // A plain pointer without ownership. It is not used after calls has been dropped below.
    supapi::EvaluatorCalls* evaluator = calls->GetEvaluator();
    ASSERT_NE(evaluator, nullptr);
    evaluator->CheckPredictionSoon();
    evaluator->CheckPredictionChangeAsync();
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"evaluator 7 predictionSoon", "evaluator 7 predictionChange"}));
    calls = nullptr;
    // After the pre-logout phase there is no evaluator; with nobody logged in there is no engine.
    s->preLogoutShutdown();
    // The calls object can still be made after the shutdown phase, but it has no evaluator to
    // offer. Once nobody is logged in, making the object itself throws, because there is no
    // learner whose engine it could reach.
    EXPECT_EQ(supapi::SupervisorCalls::instance()->GetEvaluator(), nullptr);
    session.loggedIn = false;
    EXPECT_THROW(supapi::SupervisorCalls::instance(), IException);
}

} // namespace csupervisortest
