// Loose downloads over real descriptor files: a local memory store and a remote store that brings files from
// a second folder make up the "default" search path, and the downloads run on the policy "AssetGroup".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Res/Download/AssetDownloadTestSupport.h"
#include "Res/Download/ILooseDownload.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace loosedownloadtest {

using downloadtestsupport::descriptorFile;
using downloadtestsupport::remote;
using Clock = std::chrono::steady_clock;

// Runs whole loose downloads on the real thread policy, with files on disk playing the remote
// side. A download first fetches the compiled file of each scene, then reads from it which other
// files are needed and fetches those in a second pass. The remote store counts its passes and
// notes their order, and a gate can hold a pass so that a test can look at a download in the
// middle of its work. That state is shared by the whole process, so the fixture resets it before
// each test and waits for idle workers before it lets go of the stores.
class LooseDownloads : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        StoreManagerFixture::SetUp();
        // The kind must be known before the path that names "remote1" is registered, because the
        // path is built from the kinds in the configuration.
        AssetStoreMgr::registerStoreKind("folderRemote", [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* {
            return new downloadtestsupport::FolderRemote;
        });
        set("local1", "type", "recordLocal");
        set("remote1", "type", "folderRemote");
        // The local store is named first, so it comes before the remote one on the search path.
        AssetStoreMgr::registerPath("default", "local1 remote1", m_config);
        m_local = store<managertest::RecordingLocal>("local1");
        ASSERT_TRUE(m_local);
        remote().local = m_local.get();
        remote().folder = m_dir / "remote";
        // The pass count and the order list survive a test, and several tests compare them
        // exactly.
        remote().passes = 0;
        remote().order.clear();
        downloadtestsupport::openGate();
    }
    void TearDown() override {
        // A test may end with the gate still closed, for example after a failed assertion. A held
        // worker would then never become idle, and the wait below would run into its limit.
        downloadtestsupport::openGate();
        m_downloads.clear(); // stops their groups before the stores go
        // Groups taken out by an abort finish on their own: wait until both policies are idle.
        for (const char* name : {"interrupts", "AssetGroup"}) {
            CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(name);
            EXPECT_TRUE(waitFor([&] { return policy->numberWorking() == 0 && policy->numberWaiting() == 0; }))
                << name;
        }
        IAssetDesc::CleanThreadFixupAssetMap();
        // Cleared only after both policies are idle, since a pass that is still running may use
        // this pointer.
        remote().local = nullptr;
        m_local = nullptr;
        AssetStoreMgr::registerStoreKind("folderRemote", nullptr);
        StoreManagerFixture::TearDown();
    }
    // A file of the second folder, which only the remote store reaches.
    void atRemote(const std::string& name, const std::string& bytes) {
        std::string path = m_dir / "remote";
        path += "/" + name;
        // Asset names use backslashes, which are ordinary characters in a file name on POSIX
        // systems. "QX\P\S.irt" must become QX/P/S.irt on disk, while the stores keep the name
        // with backslashes as the key.
        for (char& c : path)
            if (c == '\\')
                c = '/';
        // The parent folders have to exist before the file can be written.
        IDir::makeDir(IPath::pathName(path.c_str()));
        testsupport::writeFile(path, bytes);
    }
    // A scene P.<name> (compiled file QX\P\<name>.irt) that needs `files` and, optionally, the bag P.<bag>.
    void sceneAtRemote(const char* name, const std::vector<std::string>& files, const char* bag = nullptr) {
        atRemote(std::string("QX\\P\\") + name + ".irt",
                 descriptorFile(KeyAssetFile::kSceneRuntime, files, bag));
        for (const std::string& file : files)
            atRemote(file, "bytes of " + file);
    }
    CountedPointer<IAssetDescSubset> subsetOf(const char* name) {
        CountedPointer<IAssetDesc> desc(new IAssetDesc(name, 1, KeyAssetFile::kSceneRuntime));
        return CountedPointer<IAssetDescSubset>(new IAssetDescSubset(desc));
    }
    // The fixture owns the download, so the reference stays valid until TearDown clears the list,
    // even when a test makes several. The label shows up in log lines such as "for 'work".
    ILooseDownload& download(std::initializer_list<const char*> names, const char* label = "work") {
        std::list<CountedPointer<IAssetDescSubset>> subsets;
        for (const char* name : names)
            subsets.push_back(subsetOf(name));
        m_downloads.emplace_back(new ILooseDownload(subsets, label, "AssetGroup"));
        return *m_downloads.back();
    }
    // Takes the name with backslashes, as the store keeps it.
    bool local(const std::string& name) { return m_local->m_files.count(name) != 0; }
    // Looks every 10 ms and once more after the deadline, so a condition that became true during
    // the last sleep still counts. The result must be checked by the caller, since running out of
    // time raises nothing.
    static bool waitFor(const std::function<bool()>& done, int seconds = 10) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    CountedPointer<managertest::RecordingLocal> m_local;
    std::list<CountedPointer<ILooseDownload>> m_downloads;
};

TEST_F(LooseDownloads, AnEmptyListIsDownloadedAtOnce) {
    ILooseDownload empty(std::list<CountedPointer<IAssetDescSubset>>(), "none", "AssetGroup");
    // With nothing to fetch, the final state is reached in the constructor, and the Download call
    // that follows has no work to wait for.
    EXPECT_EQ(empty.state(), ILooseDownload::Downloaded);
    empty.Download(1);
    EXPECT_TRUE(empty.isDownloaded());
    // Asking for one scene is stricter than asking for the whole: a name that is not in the list
    // is not downloaded, even if the download as such is complete.
    EXPECT_FALSE(empty.isDownloaded("P.S"));
    QXString<char> text;
    ILooseDownload::StatusToString(ILooseDownload::DownloadedPartial, text);
    EXPECT_EQ(text, "DownloadedPartial");
    // 12 is outside the known states and must give a fixed text.
    ILooseDownload::StatusToString(ILooseDownload::State(12), text);
    EXPECT_EQ(text, "<unknown>");
}

TEST_F(LooseDownloads, KnownDependencyListsFinishInOnePass) {
    sceneAtRemote("S", {"QX\\a.wav", "QX\\b.img"});
    // The compiled file is local already and its lists read: the first pass fetches the whole closure.
    const std::string irt = descriptorFile(KeyAssetFile::kSceneRuntime, {"QX\\a.wav", "QX\\b.img"});
    m_local->add("QX\\P\\S.irt", 1, uint32_t(irt.size()), irt);
    ILooseDownload& d = download({"P.S"});
    std::list<CountedPointer<IAssetDescSubset>> subsets;
    // The list holds pointers to the download's own subsets, so the changes made through it below
    // affect the download itself.
    d.GetAssetSubsetList(subsets);
    ASSERT_EQ(subsets.size(), 1u);
    // The description has to be marked as local first, so that its dependency lists are read from
    // the compiled file added above.
    subsets.front()->m_desc->m_local = true;
    ASSERT_TRUE(subsets.front()->LoadDependencies());
    d.Download(1);
    EXPECT_EQ(d.state(), ILooseDownload::Downloaded);
    EXPECT_TRUE(local("QX\\a.wav") && local("QX\\b.img"));
    // Compare the next test, where the compiled file is absent and two passes are needed.
    EXPECT_EQ(remote().passes, 1) << "one group, one pass";
    EXPECT_TRUE(d.isDownloaded("P.S"));
    EXPECT_FALSE(d.isDownloaded("P.Other"));
}

TEST_F(LooseDownloads, AnAbsentCompiledFileTakesTwoPasses) {
    sceneAtRemote("S", {"QX\\a.wav", "QX\\b.img"});
    ILooseDownload& d = download({"P.S"});
    d.Download(1);
    EXPECT_EQ(d.state(), ILooseDownload::Downloaded);
    // Checked in the local store because the order list notes one name per pass: "QX\b.img"
    // arrives in the second pass but does not appear there.
    for (const char* file : {"QX\\P\\S.irt", "QX\\a.wav", "QX\\b.img"})
        EXPECT_TRUE(local(file)) << file;
    // The first pass fetches the compiled file alone; the second, read from it, the rest.
    EXPECT_EQ(remote().order, (std::vector<std::string>{"QX\\P\\S.irt", "QX\\a.wav"}));
    EXPECT_TRUE(d.isDownloaded("P.S"));
}

TEST_F(LooseDownloads, MissingFilesEndPartialOrInError) {
    struct Case {
        const char* what;
        bool compiledAtRemote;
        bool dependencyAtRemote;
        ILooseDownload::State end;
    } cases[] = {
        {"everything there", true, true, ILooseDownload::Downloaded},
        {"a dependency missing", true, false, ILooseDownload::DownloadedPartial},
        {"the compiled file missing", false, true, ILooseDownload::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The files fetched by the case before would otherwise satisfy this one.
        m_local->m_files.clear();
        testsupport::ScopedTempDir folder;
        remote().folder = folder.path();
        const std::string irt = folder / "QX/P/S.irt";
        // Made in each case, since it also creates the QX folder that a.wav is written to when the
        // compiled file is left out.
        IDir::makeDir(IPath::pathName(irt.c_str()));
        if (c.compiledAtRemote)
            testsupport::writeFile(irt, descriptorFile(KeyAssetFile::kSceneRuntime, {"QX\\a.wav"}));
        if (c.dependencyAtRemote)
            testsupport::writeFile(folder / "QX/a.wav", "a");
        ILooseDownload& d = download({"P.S"});
        CapturedLog log;
        d.Download(1);
        // In the last case a.wav is there but nobody asks for it, because the list that names it
        // is in the missing compiled file. That is why the end is Error and not a partial result.
        EXPECT_EQ(d.state(), c.end);
        // A partial download counts as downloaded for the whole; only Error does not.
        EXPECT_EQ(d.isDownloaded(), c.end != ILooseDownload::Error);
        EXPECT_EQ(d.isError(), c.end == ILooseDownload::Error);
        // For a single scene its compiled file decides. With a.wav missing, "P.S" still counts as
        // downloaded although the state is DownloadedPartial.
        EXPECT_EQ(d.isDownloaded("P.S"), c.compiledAtRemote);
        if (c.end != ILooseDownload::Downloaded) {
            EXPECT_FALSE(log.linesWith("Unable to retrieve all files for 'work").empty());
        }
    }
}

TEST_F(LooseDownloads, ATopLevelSceneMissingAfterPassOneEndsPartial) {
    sceneAtRemote("S", {"QX\\a.wav"});
    // P.T's compiled file is nowhere: the first pass marks it not local and the second skips it.
    ILooseDownload& d = download({"P.S", "P.T"});
    CapturedLog log;
    // The line is written only for a waiter: the remote holds the first pass until the waiter waits, so that
    // the second pass cannot run before it.
    downloadtestsupport::closeGate();
    // Download(1) blocks until the end, so it needs its own thread while this one works the gate.
    std::thread waiter([&] { d.Download(1); });
    ASSERT_TRUE(waitFor([&] { return d.isWaiting(); }));
    downloadtestsupport::openGate();
    waiter.join();
    // A single scene without its compiled file ends in Error, as the test above shows. Here the
    // other scene arrives, so the result is partial.
    EXPECT_EQ(d.state(), ILooseDownload::DownloadedPartial) << "not Downloaded with a scene missing";
    EXPECT_EQ(log.linesWith("Missing TOP LEVEL scene:P.T").size(), 1u);
    EXPECT_TRUE(d.isDownloaded("P.S"));
    EXPECT_FALSE(d.isDownloaded("P.T"));
    EXPECT_TRUE(local("QX\\a.wav"));
}

TEST_F(LooseDownloads, BackgroundStartThenAForegroundWait) {
    sceneAtRemote("S", {"QX\\a.wav"});
    ILooseDownload& d = download({"P.S"});
    downloadtestsupport::closeGate();
    d.Download(0);
    // This cannot depend on timing: the gate is closed, so the first pass has no way to finish
    // before the check.
    EXPECT_FALSE(d.isDownloaded()) << "returns without waiting";
    EXPECT_FALSE(d.isWaiting());
    // Returns once a pass is really held, so the waiter below meets a download that is already
    // running.
    ASSERT_TRUE(downloadtestsupport::awaitHeld(1));
    // The second call does not start the work again; it joins the running download as a waiter.
    std::thread waiter([&] { d.Download(1); });
    ASSERT_TRUE(waitFor([&] { return d.isWaiting(); }));
    downloadtestsupport::openGate();
    waiter.join();
    EXPECT_EQ(d.state(), ILooseDownload::Downloaded);
    EXPECT_FALSE(d.isWaiting());
}

TEST_F(LooseDownloads, AbortLeavesAWaiterAloneUnlessForced) {
    sceneAtRemote("S", {"QX\\a.wav"});
    ILooseDownload& d = download({"P.S"});
    downloadtestsupport::closeGate();
    std::thread waiter([&] { d.Download(1); });
    ASSERT_TRUE(waitFor([&] { return d.isWaiting(); }));
    // Waiting for the held pass fixes the state at InFirstPass, so the check after the abort does
    // not race with the worker.
    ASSERT_TRUE(downloadtestsupport::awaitHeld(1));
    d.Abort(false);
    EXPECT_EQ(d.state(), ILooseDownload::InFirstPass) << "a waited-on download keeps running";
    EXPECT_TRUE(d.isWaiting());
    CapturedLog log;
    // The forced abort takes the group away although a thread waits on it. The gate is still
    // closed, so the waiter cannot have been released by a finished pass.
    d.Abort(true);
    waiter.join(); // woken; finds neither group nor project work at its next stall check
    EXPECT_EQ(d.state(), ILooseDownload::Error);
    EXPECT_FALSE(log.linesWith("We were waiting on a null asset group and a null project work!!").empty());
    // Opened only after the checks. The pass that was held now ends on its own, and TearDown waits
    // for it.
    downloadtestsupport::openGate();
}

TEST_F(LooseDownloads, AnAbortedDownloadWithoutWaiterCanStartAgain) {
    sceneAtRemote("S", {"QX\\a.wav"});
    ILooseDownload& d = download({"P.S"});
    downloadtestsupport::closeGate();
    d.Download(0);
    ASSERT_TRUE(downloadtestsupport::awaitHeld(1));
    // Without a waiter the unforced abort is enough. The state goes back to Initial and not to
    // Error, which is what allows a new start.
    d.Abort(false);
    EXPECT_EQ(d.state(), ILooseDownload::Initial);
    // The old pass still occupies the single worker, so the gate has to open before the second
    // download can run.
    downloadtestsupport::openGate();
    d.Download(1);
    EXPECT_EQ(d.state(), ILooseDownload::Downloaded);
}

TEST_F(LooseDownloads, AForegroundWaiterClaimsTheHeadOfTheQueue) {
    sceneAtRemote("A", {"QX\\a.wav"});
    sceneAtRemote("B", {"QX\\b.wav"});
    sceneAtRemote("F", {"QX\\f.wav"});
    ILooseDownload& running = download({"P.A"}, "running");
    ILooseDownload& queued = download({"P.B"}, "queued");
    ILooseDownload& wanted = download({"P.F"}, "wanted");
    downloadtestsupport::closeGate();
    running.Download(0); // holds the single worker
    ASSERT_TRUE(downloadtestsupport::awaitHeld(1));
    queued.Download(0);
    // The priority is far below the 0 of "queued", so without a move this download would run last.
    wanted.Download(-20000); // a demoted prediction, queued behind the background work
    CapturedLog log;
    // The wait is given no priority, yet the download must rise to 1 because somebody now waits
    // for it.
    std::thread waiter([&] { wanted.WaitForCompletion(); });
    ASSERT_TRUE(waitFor([&] { return !log.linesWith("Reprioritized to claim priority = 1").empty(); }, 3))
        << "moved to the head within about a second";
    downloadtestsupport::openGate();
    waiter.join();
    // Both background downloads must be finished before the order list is read, or entries could
    // still be missing.
    ASSERT_TRUE(waitFor([&] { return queued.isDownloaded(); }));
    ASSERT_TRUE(waitFor([&] { return running.isDownloaded(); }));
    // The running group was never moved; both passes of the waiter's download ran next, before the background
    // work (whose order among equal priorities is the pool's).
    std::vector<std::string> order = remote().order;
    // Three downloads with two passes each, and one name noted per pass.
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], "QX\\P\\A.irt");
    EXPECT_EQ(order[1], "QX\\P\\F.irt");
    EXPECT_EQ(order[2], "QX\\f.wav");
    // The order of the last three is not fixed, so they are sorted before comparing. Capital
    // letters sort before small ones, which puts "QX\P\B.irt" ahead of "QX\a.wav".
    std::sort(order.begin() + 3, order.end());
    EXPECT_EQ(std::vector<std::string>(order.begin() + 3, order.end()),
              (std::vector<std::string>{"QX\\P\\B.irt", "QX\\a.wav", "QX\\b.wav"}));
}

TEST_F(LooseDownloads, ARunningGroupIsNeverMoved) {
    sceneAtRemote("A", {"QX\\a.wav"});
    ILooseDownload& d = download({"P.A"});
    downloadtestsupport::closeGate();
    d.Download(0);
    ASSERT_TRUE(downloadtestsupport::awaitHeld(1));
    // Capturing starts before the waiter does, so an early move could not go unseen.
    CapturedLog log;
    std::thread waiter([&] { d.Download(1); });
    // A queued group is moved within about a second, as the test above expects. After 2.5 seconds
    // without the log line, the running group was passed over and not merely looked at too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(log.linesWith("Reprioritized to claim priority").empty());
    downloadtestsupport::openGate();
    waiter.join();
    EXPECT_EQ(d.state(), ILooseDownload::Downloaded);
}

TEST_F(LooseDownloads, LowPriorityWaitQueuesThenWaitsAtMostItsTime) {
    sceneAtRemote("S", {"QX\\a.wav"});
    ILooseDownload& d = download({"P.S"});
    downloadtestsupport::closeGate();
    const auto start = Clock::now();
    // On a download that has not been started, the call starts it and returns at once; the 5
    // seconds do not apply yet.
    d.WaitForLowPriorityCompletion(5);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "the first call only queues";
    EXPECT_EQ(d.state(), ILooseDownload::InFirstPass);
    // With the pass held at the gate the download cannot finish, so the next call can only end by
    // its time limit.
    ASSERT_TRUE(downloadtestsupport::awaitHeld(1));
    const auto second = Clock::now();
    d.WaitForLowPriorityCompletion(5);
    const auto waited = Clock::now() - second;
    // The lower limit is 100 ms under the 5 seconds to allow for clock and wake-up differences,
    // and the upper one leaves two seconds for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::seconds(7));
    // Running out of time neither finishes nor fails the download. It goes on once the gate is
    // open, and TearDown waits for the workers.
    EXPECT_FALSE(d.isDownloaded());
    downloadtestsupport::openGate();
}

} // namespace loosedownloadtest
