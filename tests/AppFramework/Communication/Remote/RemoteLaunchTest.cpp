// Remote launches and curriculum data: the commands on the session's worker (lines, SDF block, import into
// the learner's schedule, the local manifest check, the thread message posted) and the messages carried out
// on this thread, the main thread, over a test runtime.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Remote/RemoteTestSupport.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"

namespace remotelaunchtest {

using remotetest::Client;
using remotetest::engine;
using remotetest::packRecord;
using remotetest::RemoteFixture;

// The checksum is used both in the launch commands and in the manifest's file name,
// "local.<checksum>.manifest".
constexpr const char* kSum = "0123456789abcdef0123456789abcdef";

// Returns a copy made under the lock, because the session's worker appends to the record while the
// test thread reads it.
std::vector<std::string> starts() {
    std::lock_guard<std::mutex> hold(engine().mutex);
    return engine().starts;
}
std::vector<std::string> executed() {
    std::lock_guard<std::mutex> hold(engine().mutex);
    return engine().executed;
}

using RemoteLaunch = RemoteFixture;

TEST_F(RemoteLaunch, LaunchSceneReachesTheMainThreadWhenItsManifestIsThere) {
    writeManifest(kSum);
    Client client(m_port);
    client.send(std::string("launchScene\nLab\nGame.Level\n") + kSum + "\n");
    // The reply shows that the session has finished the launch command and goes on serving. The
    // message is posted for this thread and still has to be drained.
    EXPECT_TRUE(sessionContinues(client));
    ASSERT_TRUE(waitForMessages(1));
    // The locator is the project line and the scene line joined by a dot. The dot inside
    // "Game.Level" is kept.
    EXPECT_EQ(drained(), std::vector<std::string>{std::string("LaunchScene Lab.Game.Level ") + kSum});

    // Another checksum has no manifest: the session ends and nothing is posted.
    client.send("launchScene\nLab\nGame\nffffffffffffffffffffffffffffffff\n");
    EXPECT_TRUE(client.closedWithoutReply());
    // The drained messages add up over the test, so a count of 1 is still the first launch alone.
    EXPECT_EQ(drained().size(), 1u);
}

TEST_F(RemoteLaunch, AChecksumThatIsNoPlainNameFindsNoManifest) {
    writeManifest(kSum);
    for (const std::string& sum :
         {std::string("../7.2/local.") + kSum, std::string("/") + kSum, std::string()}) {
        SCOPED_TRACE(sum);
        EXPECT_FALSE(RemoteConnect::validateMD5(sum));
    }
    // The plain checksum is accepted in the same pack store, which shows that the store and the
    // manifest were usable for the refused values above.
    EXPECT_TRUE(RemoteConnect::validateMD5(kSum));
    AssetStoreMgr::clearSearchPaths();
    EXPECT_FALSE(RemoteConnect::validateMD5(kSum)) << "no pack store";
}

TEST_F(RemoteLaunch, LaunchSceneWithSDFImportsTheDataThenPostsTheLaunch) {
    writeManifest(kSum);
    CapturedLog log;
    Client client(m_port);
    // The lines after the command are the graph, the entry, the activity and the checksum,
    // followed by the SDF block. Its begin and end words are accepted in other letter cases.
    client.send(std::string("launchSceneWithSDF\nGraph\nEntry\nAct\n") + kSum +
                "\nbeginsdf\n[Entry]\nfirst=1\n\nsecond=2\r\nENDSDF\n");
    EXPECT_TRUE(sessionContinues(client));
    ASSERT_TRUE(waitForMessages(1));
    // The locator joins graph and activity, "Graph.Act". The entry is not part of it and serves
    // only as the section for the import.
    EXPECT_EQ(drained(), std::vector<std::string>{std::string("LaunchSceneWithSDF Graph.Act ") + kSum});
    // The record holds the file's text as it was during the import, so the file was complete by
    // then. The blank line and the CR are data and come through unchanged.
    EXPECT_EQ(starts(), std::vector<std::string>{"Entry|42|[Entry]\nfirst=1\n\nsecond=2\r\n"});
    EXPECT_EQ(remotetest::readFile(m_dir / "caches/cache/Graph"), "[Entry]\nfirst=1\n\nsecond=2\r\n");
    EXPECT_EQ(log.linesWith("Importing ActivityGraph INI... [" + (m_dir / "caches/cache/Graph") +
                            "] Success? success")
                  .size(),
              1u);
    EXPECT_EQ(log.linesWith("Reading manifest md5 from connection... [" + std::string(kSum) +
                            "] fdSuccess? success")
                  .size(),
              1u);
}

TEST_F(RemoteLaunch, AFailedImportStillLaunchesAndARefusedGraphNameWritesNoFile) {
    writeManifest(kSum);
    {
        std::lock_guard<std::mutex> hold(engine().mutex);
        // The recording learner notes each request before it returns this result, so a failed
        // import still appears in starts().
        engine().importSucceeds = false;
    }
    CapturedLog log;
    Client client(m_port);
    client.send(std::string("launchSceneWithSDF\nGraph\nEntry\nAct\n") + kSum +
                "\nBeginSDF\n[Other]\nEndSDF\n");
    // This second launch has a graph name that would leave the cache folder. Its block must still
    // be read to the end, or the session could not find the next command.
    client.send(std::string("launchSceneWithSDF\n../Escape\nEntry\nAct\n") + kSum +
                "\nBeginSDF\n[Entry]\nEndSDF\n");
    EXPECT_TRUE(sessionContinues(client));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(drained(), (std::vector<std::string>{std::string("LaunchSceneWithSDF Graph.Act ") + kSum,
                                                   std::string("LaunchSceneWithSDF ../Escape.Act ") + kSum}));
    EXPECT_EQ(starts().size(), 1u) << "the refused name was not imported";
    // The data files are written to caches/cache, so "../Escape" taken literally would end up as
    // caches/Escape.
    EXPECT_FALSE(remotetest::fileExists(m_dir / "caches/Escape"));
    EXPECT_FALSE(log.linesWith("Refusing graph name: ../Escape").empty());
    EXPECT_FALSE(log.linesWith("] Success? failure").empty());
}

// No manifest is written here, which shows the order of the steps: the block is imported first and
// the manifest is checked afterwards. The missing manifest ends the session but does not undo the
// import.
TEST_F(RemoteLaunch, LaunchSceneWithSDFWithoutItsManifestImportsButPostsNothing) {
    Client client(m_port);
    client.send(std::string("launchSceneWithSDF\nGraph\nEntry\nAct\n") + kSum +
                "\nBeginSDF\n[Entry]\nEndSDF\n");
    EXPECT_TRUE(client.closedWithoutReply());
    EXPECT_EQ(starts().size(), 1u) << "the imported data stays";
    EXPECT_TRUE(drained().empty());
}

TEST_F(RemoteLaunch, DeployAGDataOnlyImports) {
    CapturedLog log;
    Client client(m_port);
    const std::string deploy = "deployAGData\nUnit3\nBeginSDF\n[Unit3]\nactivity=A\nEndSDF\n";
    // Two commands in one send: reading the first block has to stop right after its EndSDF line,
    // or the second command would be damaged.
    client.send(deploy + deploy);
    EXPECT_TRUE(sessionContinues(client));
    EXPECT_EQ(starts(),
              (std::vector<std::string>{"Unit3|42|[Unit3]\nactivity=A\n", "Unit3|42|[Unit3]\nactivity=A\n"}));
    EXPECT_EQ(log.linesWith("Injecting AG data into Supervisor...  [Unit3] Success? success").size(), 2u);
    {
        std::lock_guard<std::mutex> hold(engine().mutex);
        engine().importSucceeds = false;
    }
    client.send(deploy);
    EXPECT_TRUE(sessionContinues(client)) << "a failed import keeps the session";
    EXPECT_EQ(log.linesWith("Injecting AG data into Supervisor...  [Unit3] Success? failure").size(), 1u);
    // Unlike the launch commands, a deploy posts no thread message, whether its import succeeds or
    // fails.
    EXPECT_TRUE(drained().empty());
}

TEST_F(RemoteLaunch, DeployAGDataEndsWhenTheBlockIsCutOffOrNobodyIsLoggedIn) {
    {
        CapturedLog log;
        Client client(m_port);
        client.send("deployAGData\nUnit3\nBeginSDF\n[Unit3]\n");
        // The stream ends before an EndSDF line, while the client can still receive and would
        // notice a reply.
        client.shutdownSending();
        EXPECT_TRUE(client.closedWithoutReply());
        EXPECT_FALSE(log.linesWith("Data stream ended unexpectedly. Bad or Missing EndSDF token").empty());
        EXPECT_FALSE(log.linesWith("Injecting AG data into Supervisor...  [Unit3] Success? failure").empty());
    }
    // With -1 as the learner's id nobody is logged in, so even a complete block ends the session.
    // The fixture's SetUp installs learner 42 again for the next test.
    supapi::SupervisorCalls::installLoggedInOid([] { return int32_t(-1); });
    Client client(m_port);
    client.send("deployAGData\nUnit3\nBeginSDF\n[Unit3]\nEndSDF\n");
    EXPECT_TRUE(client.closedWithoutReply());
    // This covers both halves of the test: neither the cut-off block nor the one without a learner
    // reached the engine.
    EXPECT_TRUE(starts().empty());
}

// The main thread's side, over a test runtime.
class RemoteLaunchOnMainThread : public RemoteFixture {
protected:
    // The destructor body runs after TearDown but before the members are destroyed, so the runtime
    // is still whole while its scenes are purged.
    ~RemoteLaunchOnMainThread() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }
    // Builds the message that a session would post: the command is its name, and a dictionary with
    // "locator" and "md5" is its argument. The checksum is always kSum.
    static CountedPointer<IThreadMessage> message(const char* command, const std::string& locator) {
        VDictionary parameters;
        parameters["locator"] = IVariant(QXString<char>(locator.c_str()));
        parameters["md5"] = IVariant(QXString<char>(kSum));
        return CountedPointer<IThreadMessage>(new IThreadMessage(
            RemoteConnect::GetMsgClass(), UniqueString::Get(command), IVariant(parameters)));
    }
    std::string desktopName() const {
        ISceneGraph* desktop = m_runtime.GetDesktopScene();
        return desktop != nullptr && desktop->GetName() != nullptr ? desktop->GetName()->c_str() : "";
    }

    // The order of these members matters: the graphics is built on the journal, so the journal
    // comes first. Destruction runs backwards, so the runtime goes before the things declared
    // above it.
    runtimefakes::Journal m_journal;
    runtimefakes::RecordingMachine m_machine;
    runtimefakes::RecordingGraphics m_graphics{m_journal};
    runtimefakes::TestRuntime m_runtime;
};

TEST_F(RemoteLaunchOnMainThread, LaunchSceneRegistersOnlyTheLocalPacksAndLoadsTheScene) {
    IScene* scene = runtimefakes::makeLoadedScene(m_runtime, "Game", "Lab");
    {
        std::lock_guard<std::mutex> hold(packRecord().mutex);
        // The packs differ in the third value, 1 for the two local ones and 2 for net1. Only those
        // with 1 may be registered from disk.
        packRecord().referenced = {{"local1", PackReference{0, "local1", 1, ""}},
                                   {"net1", PackReference{0, "net1", 2, ""}},
                                   {"local2", PackReference{0, "local2", 1, ""}}};
    }
    // The handler is called directly on this thread, so its result and its effects can be checked
    // without draining the queue.
    EXPECT_TRUE(RemoteConnect::theInstance()->HandleThreadMessage(message("LaunchScene", "Lab.Game")));
    EXPECT_EQ(desktopName(), "DefaultDesktop");
    // The order is part of the check: the local manifest and its checksum are set before the packs
    // are looked up, and net1 is missing from the registration.
    EXPECT_EQ(packRecord().callsSoFar(),
              (std::vector<std::string>{"useLocal", std::string("manifest ") + kSum, "find Lab|Game||false",
                                        "fromDisk local1 local2"}));
    ASSERT_NE(scene->GetSGMgr(), nullptr);
    EXPECT_TRUE(scene->GetSGMgr()->GetSchedulingFlag()) << "the scene runs once loaded";
}

TEST_F(RemoteLaunchOnMainThread, LaunchSceneWhosePacksCannotBeFoundLeavesTheDefaultDesktop) {
    {
        std::lock_guard<std::mutex> hold(packRecord().mutex);
        packRecord().found = false;
    }
    EXPECT_FALSE(RemoteConnect::theInstance()->HandleThreadMessage(message("LaunchScene", "Lab.Missing")));
    EXPECT_EQ(desktopName(), "DefaultDesktop");
    // With position 0, rfind only finds the word at the start of the call, so npos means that the
    // call was no registration from disk.
    for (const std::string& call : packRecord().callsSoFar())
        EXPECT_EQ(call.rfind("fromDisk", 0), std::string::npos);
}

TEST_F(RemoteLaunchOnMainThread, LaunchSceneWithSDFRunsTheActivityThroughTheDrain) {
    IScene* desk = runtimefakes::makeLoadedScene(m_runtime, "Desk", "Lab");
    // Another desktop is put in place first, so that the later change back to "DefaultDesktop" is
    // visible.
    m_runtime.SubmitDesktopScene(desk, true);
    m_runtime.RunGameLoop();
    ASSERT_EQ(desktopName(), "Desk");
    // RemoteConnect has to be registered for its message class before the queue is processed, or
    // the posted message would not reach it. It is unregistered afterwards, so later drains, such
    // as the one in TearDown, pass it by.
    RemoteConnect::theInstance()->reRegister(RemoteConnect::GetMsgClass());
    IThreadMessage::Post(message("LaunchSceneWithSDF", "Graph.Act"));
    IThreadMessage::ProcessQueue();
    RemoteConnect::theInstance()->unregister(RemoteConnect::GetMsgClass());
    EXPECT_EQ(executed(), std::vector<std::string>{"42|Graph.Act"});
    EXPECT_EQ(desktopName(), "DefaultDesktop");
    // An activity launch sets the manifest but neither looks up nor registers packs, unlike
    // LaunchScene.
    EXPECT_EQ(packRecord().callsSoFar(),
              (std::vector<std::string>{"useLocal", std::string("manifest ") + kSum}));
}

TEST_F(RemoteLaunchOnMainThread, OtherCommandsAndShutdown) {
    RemoteConnect* remote = RemoteConnect::theInstance();
    // An unknown command counts as handled but does nothing, as the empty records at the end show.
    EXPECT_TRUE(remote->HandleThreadMessage(message("Other", "Graph.Act")));
    RemoteConnect::Kill();
    // After Kill the commands that worked in the tests above return false, and they touch neither
    // the engine nor the pack manager.
    EXPECT_FALSE(remote->HandleThreadMessage(message("LaunchSceneWithSDF", "Graph.Act")));
    EXPECT_FALSE(remote->HandleThreadMessage(message("LaunchScene", "Lab.Game")));
    EXPECT_TRUE(executed().empty());
    EXPECT_TRUE(packRecord().callsSoFar().empty());
}

} // namespace remotelaunchtest
