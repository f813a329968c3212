/*
 * Tests the SelfHealing repair, which takes its orders from an ini control file and saves its
 * progress there. Stage 1 collects the entry points' dependents, stage 2 loads those definitions
 * and whatever they depend on, and stage 3 loads and downloads the projects; a finished run ends
 * at 4, a failed or interrupted one at 5. The fixture points the class at a temporary file and at
 * fake services that record each step. Tests write the file, run the repair, then compare stage,
 * calls and remaining file, also after interruptions and a killed process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/Api/SelfHealingCheck.h"
#include "Supervisor/Cache/SelfHealing.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SelfProcess.h"
#include "Utils/Threads/ThreadManager.h"


namespace selfhealingtest {

// The control file as Python's configparser reads it: one "section/key=value" line per entry, in file order.
std::string pythonView(const std::string& path) {
    // Setting optionxform to str keeps the case of keys, which configparser would otherwise lower,
    // and strict=False accepts repeated sections and keys. A missing file, an empty file and
    // sections without keys all give an empty string, so "" means that no entry is left.
    return testsupport::runProgram({"/usr/bin/python3", "-c",
                                    "import configparser, sys\n"
                                    "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                                    "c.optionxform = str\n"
                                    "c.read(sys.argv[1])\n"
                                    "for s in c.sections():\n"
                                    "    for k, v in c.items(s, raw=True):\n"
                                    "        print(s.strip() + '/' + k + '=' + v)\n",
                                    path});
}

// A download that completes (or fails) after its first wait.
class SteppedDownload : public IAssetDownload {
public:
    explicit SteppedDownload(bool fails) : m_fails(fails) {}
    void Download(int priority) override { m_priority = priority; }
    bool isDownloaded() const override { return m_waited && !m_fails; }
    bool isError() const override { return m_waited && m_fails; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override {}
    // Until this has been called both isDownloaded and isError are false, so a caller that never
    // waits sees a download that is still running.
    void WaitForLowPriorityCompletion(int) override { m_waited = true; }

    bool m_fails;
    bool m_waited = false;
    int m_priority = 0;
};

// The world the repair sees: entry points depending on 5 and 12, definition 12 depending on 40, a root
// project listing "Reading" (oid 100) and "Maths" (oid 101). Every call is recorded.
struct HealingWorld {
    // The set orders its members by number, so 5 is handled before 12 although it is written
    // second.
    OidSet entryDependents = OidSet{std::set<unsigned int>{12, 5}};
    std::map<unsigned, OidSet> definitionDependents{{12, OidSet{std::set<unsigned int>{40}}}};
    // Oids whose loadDefinition returns false; the attempt is still recorded in calls.
    std::set<unsigned> failing;
    std::set<std::string> failingDownloads;
    bool entryPointsFail = false;
    std::string file;
    std::vector<std::string> calls;
    std::vector<std::string> viewsAtLoad; // the file as Python reads it when a definition is asked for

    // The functions capture this world by address, so it must stay alive and in place for as long
    // as SelfHealing holds them. The fixture's TearDown replaces them before the world is
    // destroyed.
    SelfHealing::Services services() {
        SelfHealing::Services fake;
        fake.loadAllEntryPoints = [this](std::list<KeyedRawData>& out) {
            // Recorded ahead of the failure check, so a failed attempt is visible too.
            calls.push_back("entryPoints");
            if (entryPointsFail)
                return false;
            out.emplace_back();
            out.back().m_dependencies = entryDependents;
            // A second record without dependencies, so the repair also meets an entry point that
            // adds nothing.
            out.emplace_back();
            return true;
        };
        fake.loadDefinition = [this](unsigned oid, OidSet& dependents) {
            calls.push_back("definition " + std::to_string(oid));
            // Taken before this load has a result, so each view shows what the previous step had
            // already committed to disk.
            viewsAtLoad.push_back(pythonView(file));
            if (failing.count(oid))
                return false;
            auto found = definitionDependents.find(oid);
            // Adds to the caller's set and leaves what is already in it.
            if (found != definitionDependents.end())
                dependents.insert(found->second.begin(), found->second.end());
            return true;
        };
        fake.loadProjects = [this](std::set<QXString<char>>& names) {
            std::string all;
            // The names come in the set's order, in which "/" sorts before letters: the full pass
            // is recorded as "load / Maths Reading".
            for (const auto& name : names)
                all += " " + std::string(name.c_str());
            calls.push_back("load" + all);
            return true;
        };
        fake.isProjectLoaded = [](const QXString<char>&) { return true; };
        fake.rootProjectOids = [](OidSet& projects) {
            projects.insert(100);
            projects.insert(101);
            return true;
        };
        fake.projectName = [](unsigned oid, QXString<char>& name) {
            // Anything but 100 is "Maths", which is enough because rootProjectOids supplies only
            // 100 and 101.
            name = oid == 100 ? "Reading" : "Maths";
            return true;
        };
        fake.projectDownload = [this](const QXString<char>& project, const QXString<char>& name) {
            calls.push_back("download " + std::string(project.c_str()) + " as " + name.c_str());
            return CountedPointer<IAssetDownload>(
                new SteppedDownload(failingDownloads.count(project.c_str()) != 0));
        };
        fake.memoryInfo = [](OS::MemInfoEx& info) {
            // 4 GiB in total with 2 GiB available, well above the limits that
            // EnoughMemoryAndTheRuntimeCheck probes.
            info.totalPhysical = 1ull << 32;
            info.availablePhysical = 1ull << 31;
        };
        return fake;
    }
};

// Interrupted at its n-th check of serviceInterrupt (0: never).
class InterruptedHealing : public SelfHealing {
public:
    explicit InterruptedHealing(int at) : m_at(at) {}
    // The counter is raised before the comparison, so the first check is number 1 and an m_at of 0
    // does not match. It answers true once only; a repair that carried on past that check would
    // not be told again.
    bool serviceInterrupt() noexcept override { return ++m_seen == m_at; }
    int m_at;
    int m_seen = 0;
};

class SelfHealingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        world.file = dir.path() + "/SelfHealing.ini";
        // Only the path is set here. The file does not exist until a test calls write.
        SelfHealing::useControlFile(world.file.c_str());
        SelfHealing::useServices(world.services());
    }
    void TearDown() override {
        // The fakes go first because they refer to world, which dies with the fixture. The lines
        // after it restore the other process-wide settings, so that later tests do not inherit the
        // file name, the installed check or the "healing" policy.
        SelfHealing::useServices(SelfHealing::Services());
        SelfHealing::useControlFile("SelfHealing.ini");
        supapi::installSelfHealingCheck(nullptr);
        ThreadManager::ClearPolicy("healing");
    }
    void write(const std::string& text) { testsupport::writeFile(world.file, text); }
    // Runs one repair on this thread; the file is written when the item goes. The stage it ended at.
    int run(int interruptAt = 0) {
        CountedPointer<InterruptedHealing> work(new InterruptedHealing(interruptAt));
        work->start();
        // The stage is read while work still holds the item. The pointer is released on return, so
        // the control file is complete by the time the caller looks at it.
        return work->stage();
    }

    testsupport::ScopedTempDir dir;
    HealingWorld world;
};

// The calls of an undisturbed repair: 5 and 12 come from the entry points and 40 from definition
// 12. The root project "/" is loaded alone first, as its listing supplies the names for the second
// load; then each project is downloaded in name order.
const std::vector<std::string> kWholeRepair = {"entryPoints",
                                               "definition 5",
                                               "definition 12",
                                               "definition 40",
                                               "load /",
                                               "load / Maths Reading",
                                               "download / as SelfHealing: /",
                                               "download Maths as SelfHealing: Maths",
                                               "download Reading as SelfHealing: Reading"};

// Without a "Stage" the repair begins at the beginning. Stage 3 without a project list begins by
// loading the root. Stage 4 only tidies up: Control, Definitions and Projects go, and the
// unrelated section stays. An unknown number such as 7 is returned as it is, and text that is no
// number gives 5; both leave the file alone.
TEST_F(SelfHealingFixture, StagesFromTheControlFile) {
    struct Case {
        const char* name;
        std::string file;
        int stage;
        std::vector<std::string> calls;
        bool unchanged;    // the file is left byte for byte
        std::string after; // as Python reads it
    } cases[] = {
        {"no stage", "[Control]\nStart=true\n", 4, kWholeRepair, false, ""},
        {"stage 3",
         "[Control]\nStart=true\nStage=3\n",
         4,
         {"load /", "load / Maths Reading", "download / as SelfHealing: /",
          "download Maths as SelfHealing: Maths", "download Reading as SelfHealing: Reading"},
         false,
         ""},
        {"stage 4",
         "[Control]\nStart=true\nStage=4\n[Definitions]\n5=false\n[Projects]\nArt=1\n[Other]\nx=1\n",
         4,
         {},
         false,
         "Other/x=1\n"},
        {"stage 7", "[Control]\nStart=true\nStage=7\n[Definitions]\n5=false\n", 7, {}, true, ""},
        {"stage not a number", "[Control]\nStart=true\nStage=two\n", 5, {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The world is shared by the cases, so its record has to be emptied for each.
        world.calls.clear();
        write(c.file);
        EXPECT_EQ(run(), c.stage);
        EXPECT_EQ(world.calls, c.calls);
        // The unchanged cases compare raw bytes, since Python's view would hide a rewrite that
        // altered only the layout.
        if (c.unchanged)
            EXPECT_EQ(testsupport::readFile(world.file), c.file);
        else
            EXPECT_EQ(pythonView(world.file), c.after);
    }
}

TEST_F(SelfHealingFixture, DefinitionsAsPythonReadsThemAfterEachCommit) {
    write("[Control]\nStart=true\n");
    world.failing = {40};
    // Definition 5 now names 12, which is already listed, and 41, which is new; 41 and 40 both
    // fail to load.
    world.definitionDependents[5] = OidSet{std::set<unsigned int>{12, 41}};
    world.failing.insert(41);
    CapturedLog log;
    EXPECT_EQ(run(), 4);
    // Stage 1 wrote the entry points' dependents in ascending order; each load commits before the next.
    ASSERT_EQ(world.viewsAtLoad.size(), 4u);
    // (The file keeps its keys in text order.)
    EXPECT_EQ(world.viewsAtLoad[0],
              "Control/Stage=2\nControl/Start=true\nDefinitions/12=false\nDefinitions/5=false\n");
    // After definition 5: its own entry is true, 41 has been added, and 12 still appears just once
    // and unloaded.
    EXPECT_EQ(world.viewsAtLoad[1], "Control/Stage=2\nControl/Start=true\nDefinitions/12=false\nDefinitions/"
                                    "41=false\nDefinitions/5=true\n");
    // After definition 12: its dependent 40 has joined the list, to be loaded ahead of 41.
    EXPECT_EQ(world.viewsAtLoad[2], "Control/Stage=2\nControl/Start=true\nDefinitions/12=true\nDefinitions/"
                                    "40=false\nDefinitions/41=false\n"
                                    "Definitions/5=true\n");
    // calls[0] is "entryPoints". Loading goes by number, 5 before 12, although the file's text
    // order puts 12 first.
    EXPECT_EQ(world.calls[1], "definition 5");
    EXPECT_EQ(world.calls[2], "definition 12");
    EXPECT_EQ(world.calls[3], "definition 40");
    EXPECT_EQ(world.calls[4], "definition 41");
    // The failed ones are tried once and erased in the next cycle, with a warning each.
    EXPECT_EQ(log.linesWith("Skipping 40, oid = 40").size(), 1u);
    EXPECT_EQ(log.linesWith("Skipping 41, oid = 41").size(), 1u);
    EXPECT_EQ(world.calls[5], "load /") << "the stage ended successfully";
    // Definitions that could not be loaded do not hold up the repair: the stages finish and the
    // file is left without entries.
    EXPECT_EQ(pythonView(world.file), "");
}

TEST_F(SelfHealingFixture, OutsideValuesInTheDefinitions) {
    // Keys that are no object id as this class writes one are skipped and erased; values other than true
    // count as not loaded.
    write("[Control]\nStart=true\nStage=2\n[Definitions]\n7=maybe\nabc=false\n05=false\n4294967296=false\n"
          "9=true\n");
    CapturedLog log;
    world.failing = {99};
    // The file starts at stage 2, so the entry points must not be asked for. If they were, this
    // failure would keep the run from ending at 4.
    world.entryPointsFail = true;
    std::vector<std::string> loads;
    EXPECT_EQ(run(), 4);
    // "maybe" is not "true", so 7 is loaded, and it is the first call of all.
    EXPECT_EQ(std::vector<std::string>(world.calls.begin(), world.calls.begin() + 1),
              std::vector<std::string>{"definition 7"});
    // 4294967295 is 0xFFFFFFFF, reported for a key that gives no usable oid. "abc" is no number,
    // "05" would be written back as "5", and 4294967296 is 2^32, one more than 32 bits can hold.
    EXPECT_EQ(log.linesWith("Skipping abc, oid = 4294967295").size(), 1u);
    EXPECT_EQ(log.linesWith("Skipping 05, oid = 4294967295").size(), 1u);
    EXPECT_EQ(log.linesWith("Skipping 4294967296, oid = 4294967295").size(), 1u);
}

TEST_F(SelfHealingFixture, FailuresStopAtTheirStage) {
    struct Case {
        const char* name;
        bool entryPointsFail;
        OidSet entryDependents;
        std::string failingDownload;
        std::string after;
    } cases[] = {
        {"entry points fail", true, OidSet{std::set<unsigned int>{5}}, "",
         "Control/Stage=1\nControl/Start=true\n"},
        // No dependents: stage 2 has nothing to load and ends, the projects stage runs.
        {"no dependents", false, OidSet{}, "", ""},
        {"a download fails", false, OidSet{}, "Maths",
         "Control/Stage=3\nControl/Start=true\nProjects//=2\nProjects/Maths=1\nProjects/Reading=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("[Control]\nStart=true\n");
        world.entryPointsFail = c.entryPointsFail;
        world.entryDependents = c.entryDependents;
        world.failingDownloads.clear();
        if (!c.failingDownload.empty())
            world.failingDownloads.insert(c.failingDownload);
        // An empty remainder goes with a finished run, stage 4; a file that still has entries goes
        // with a stopped one, stage 5.
        EXPECT_EQ(run(), c.after.empty() ? 4 : 5);
        // In the download case the finished projects stand at 2 and Maths at 1. "Projects//=2" is
        // the section Projects with the key "/".
        EXPECT_EQ(pythonView(world.file), c.after);
    }
    // The next start resumes the downloads still at 1.
    world.failingDownloads.clear();
    world.calls.clear();
    // This depends on the download case being the last in the table, because it picks up the file
    // that case left behind. Only Maths is loaded and downloaded; the root is not listed again.
    EXPECT_EQ(run(), 4);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"load Maths", "download Maths as SelfHealing: Maths"}));
}

TEST_F(SelfHealingFixture, InterruptedAtEachCheckResumesWhereItStopped) {
    // The checks of a whole repair: before each of the three definitions, after the project list, after the
    // load pass, and once in each of the three downloads.
    for (int at = 1; at <= 8; ++at) {
        SCOPED_TRACE("interrupted at check " + std::to_string(at));
        write("[Control]\nStart=true\n");
        world.calls.clear();
        EXPECT_EQ(run(at), 5);
        const std::string stopped = pythonView(world.file);
        // The first three checks fall in the definitions stage and the other five in the projects
        // stage, so at = 3 stops in stage 2 and at = 4 in stage 3.
        EXPECT_NE(stopped.find(at <= 3 ? "Control/Stage=2\n" : "Control/Stage=3\n"), std::string::npos)
            << stopped;
        const std::vector<std::string> first = world.calls;
        world.calls.clear();
        EXPECT_EQ(run(), 4);
        std::vector<std::string> both = first;
        both.insert(both.end(), world.calls.begin(), world.calls.end());
        // Together the two runs did the whole repair; no definition was loaded twice, and the entry points
        // were not loaded again.
        for (const std::string& step : kWholeRepair)
            EXPECT_NE(std::find(both.begin(), both.end(), step), both.end()) << step;
        for (const char* definition : {"definition 5", "definition 12", "definition 40"})
            EXPECT_EQ(std::count(both.begin(), both.end(), definition), 1) << definition;
        // Stage 1 is complete before the first check, so even the earliest interruption leaves
        // nothing of it to redo.
        EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "entryPoints"), 0);
        EXPECT_EQ(pythonView(world.file), "");
    }
}

TEST_F(SelfHealingFixture, EnoughMemoryAndTheRuntimeCheck) {
    EXPECT_FALSE(supapi::checkForSelfHealingWork()) << "the null check starts nothing";
    write("[Control]\nStart=true\n");
    // The control file asks for a repair, but until SelfHealing::install has run there is no check
    // to look at it.
    EXPECT_FALSE(supapi::checkForSelfHealingWork());
    SelfHealing::install();
    // Both limits are exclusive: the total must exceed 0x4000000 (64 MiB) and the available memory
    // 0x3000000 (48 MiB). The first row fails on the total despite 2 GiB available, the second on
    // the available memory by one byte, and the third is one byte over both.
    struct Case {
        unsigned long long total, available;
        bool starts;
    } cases[] = {
        {0x4000000ull, 1ull << 31, false}, // 64 MiB exactly
        {0x4000001ull, 0x3000000ull, false},
        {0x4000001ull, 0x3000001ull, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.available));
        write("[Control]\nStart=true\n");
        SelfHealing::Services services = world.services();
        // Only the memory figures are replaced; the other functions still record into world. The
        // case is captured by value, so the function does not depend on the loop variable.
        services.memoryInfo = [c](OS::MemInfoEx& info) {
            info.totalPhysical = c.total;
            info.availablePhysical = c.available;
        };
        SelfHealing::useServices(services);
        world.calls.clear();
        CapturedLog log;
        EXPECT_EQ(supapi::checkForSelfHealingWork(), c.starts);
        if (!c.starts) {
            EXPECT_EQ(log.linesWith("Not enough free RAM to perform SelfHealing. " +
                                    std::to_string(c.available) + " bytes free.")
                          .size(),
                      1u);
            // A refusal leaves the request in place, so a later check can still start the repair.
            EXPECT_EQ(testsupport::readFile(world.file), "[Control]\nStart=true\n");
            continue;
        }
        // The repair runs on the "healing" policy; the file is written when the last item goes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            {
                // Both values are read under the one lock. The inner block releases it before the
                // sleep, so the repair is not kept waiting for it.
                QX::MutexLock hold(SelfHealing::sm_mutex);
                // Either condition alone is not enough: the results below may be read only when no
                // item exists and no repair is marked as in process.
                if (SelfHealing::sm_objCount == 0 && !SelfHealing::sm_inProcess)
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(world.calls, kWholeRepair);
        EXPECT_EQ(pythonView(world.file), "");
    }
    // "Start" false or absent: nothing.
    write("[Control]\nStart=false\n");
    EXPECT_FALSE(SelfHealing::CheckForWork());
    write("");
    EXPECT_FALSE(SelfHealing::CheckForWork());
}

// Run by the test below in a child process of its own: holds in stage 2 while loading definition 12.
TEST(SelfHealingChild, HoldsWhileLoadingDefinition12) {
    std::string folder;
    // The folder comes from the command line that spawnSelf gives the child. 16 is the length of
    // "--healing-child=". In an ordinary run of the test program the argument is absent and the
    // test skips itself.
    for (const std::string& arg : ::testing::internal::GetArgvs())
        if (arg.rfind("--healing-child=", 0) == 0)
            folder = arg.substr(16);
    if (folder.empty())
        GTEST_SKIP() << "runs only as the child of KilledInStageTwoResumes";
    HealingWorld world;
    world.file = folder + "/SelfHealing.ini";
    SelfHealing::useControlFile(world.file.c_str());
    SelfHealing::Services services = world.services();
    // Replaces the recording version and reports no dependents, so definition 5 succeeds and adds
    // nothing to the list.
    services.loadDefinition = [&folder](unsigned oid, OidSet&) {
        if (oid == 12) {
            // The temporary stream is closed at the end of this statement, so the marker file is
            // there before the endless wait begins. The parent takes it as the sign that
            // definition 12 is in progress.
            std::ofstream(folder + "/holding") << "12";
            // Never returns, so the process can only end from outside and definition 12 never gets
            // a result.
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return true;
    };
    SelfHealing::useServices(services);
    CountedPointer<SelfHealing> work(new SelfHealing());
    work->start();
}

TEST_F(SelfHealingFixture, KilledInStageTwoResumes) {
    write("[Control]\nStart=true\n");
    const pid_t child = testsupport::spawnSelf("SelfHealingChild.*", {}, {"--healing-child=" + dir.path()});
    ASSERT_GT(child, 0);
    // Kills and reaps the child when an assertion below returns early, so it never outlives the test.
    struct ChildReaper {
        pid_t pid;
        ~ChildReaper() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::ifstream(dir.path() + "/holding")) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        // With WNOHANG, 0 means that the child is still running. Any other answer means it is
        // already reaped or cannot be waited for, so the reaper is disarmed first: the failing
        // assertion below returns at once, and the pid may by then belong to another process.
        if (ended != 0)
            reaper.pid = 0;
        ASSERT_EQ(ended, 0) << "the child ended early";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGKILL cannot be caught, so no destructor of the child runs and the file holds just what
    // the repair had committed by then.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child has been waited for, so the reaper must no longer signal this pid.
    reaper.pid = 0;
    // Confirms that the signal ended the child, not an exit of its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(pythonView(world.file),
              "Control/Stage=2\nControl/Start=true\nDefinitions/12=false\nDefinitions/5=true\n");

    // The second run takes place in this process with the full fake world, where definition 12
    // does report 40.
    EXPECT_EQ(run(), 4);
    // Neither "entryPoints" nor "definition 5" comes first, so the saved stage and the saved true
    // value were both honoured.
    EXPECT_EQ(std::vector<std::string>(world.calls.begin(), world.calls.begin() + 2),
              (std::vector<std::string>{"definition 12", "definition 40"}))
        << "only the definitions not loaded yet";
    EXPECT_EQ(pythonView(world.file), "");
}

} // namespace selfhealingtest
