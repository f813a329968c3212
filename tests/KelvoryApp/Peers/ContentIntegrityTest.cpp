// What a member serves its peers is checked against the course publisher's digests, not the member's word: A
// serves its peers from a copy of the course's store whose login scene shows another title and whose login
// script class shows another sentence, with a digest table recomputed over the changed files (its signature,
// the publisher's, no longer holds). B, with an empty cache, joins A's group and asks A first: it refuses A's
// table and takes the server's, refuses A's scene and class and names A as the sender, fetches both from the
// server, stores nothing A changed, shows the course's login scene and logs ada in with the course's script.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KelvoryApp/Peers/PeerLan.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"

namespace contentintegritytest {

namespace {

using peerstest::PeerInstallation;

const std::string kKey = peerstest::groupKey('7');
// The changes A's copy carries, each as long as what it replaces.
const std::string kSceneText = "Orrindal";
const std::string kChangedSceneText = "Xrrindal";
const std::string kClassText = "Type your name and your password.";
const std::string kChangedClassText = "Type your name and your PASSWORD.";

std::string course() {
    return testsupport::builtCourse("sample");
}

bool replaceOnce(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    std::string bytes = testsupport::readFile(file.string());
    const size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size())
        return false;
    bytes.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

std::string sha256Of(const std::filesystem::path& file) {
    const std::string out = testsupport::runProgram({"sha256sum", file.string()});
    return out.substr(0, 64);
}

// The course's store copied to `dir`, the login scene's title and the login class's first sentence changed,
// and the digest table's lines of those two files given the changed files' digests (the signature line kept:
// it no longer holds).
std::filesystem::path changedStore(const std::filesystem::path& dir) {
    const std::filesystem::path store = dir / "changed";
    std::filesystem::copy(course() + "/store", store, std::filesystem::copy_options::recursive);
    const std::filesystem::path scene = store / "QX/Main/OrrindalLogin.irt";
    const std::filesystem::path cls = store / "classes/Main.OrrindalLogin.qxcls";
    EXPECT_TRUE(replaceOnce(scene, kSceneText, kChangedSceneText));
    EXPECT_TRUE(replaceOnce(cls, kClassText, kChangedClassText));
    const std::filesystem::path table = store / "orrindal.digests";
    std::string text = testsupport::readFile(table.string());
    for (const auto& [file, name] : {std::make_pair(scene, std::string("qx\\main\\orrindallogin.irt")),
                                     std::make_pair(cls, std::string("classes\\main.orrindallogin.qxcls"))}) {
        const size_t line = text.find(" " + name + "\n");
        EXPECT_NE(line, std::string::npos) << name;
        if (line != std::string::npos && line >= 64)
            text.replace(line - 64, 64, sha256Of(file));
    }
    std::ofstream(table, std::ios::binary | std::ios::trunc) << text;
    return store;
}

// Installations that check what they take against the publisher's key of the course.
class ContentIntegrity : public peerstest::PeerTest {
protected:
    ContentIntegrity() : PeerTest({"a", "b", "server"}) {}
    void SetUp() override {
        ASSERT_FALSE(testsupport::courseSigningKey(course()).empty()) << "the sample course is not signed";
        PeerTest::SetUp();
    }
    PeerInstallation& node(const std::string& name, const std::string& peerStores, const std::string& extra) {
        return PeerTest::node(name, kKey, peerStores,
                              "[Network]\nContentSigningKey = " + testsupport::courseSigningKey(course()) +
                                  "\n\n" + extra);
    }
};

TEST_F(ContentIntegrity, AMembersChangedFilesAreRefusedAndTheServersAreShown) {
    const std::filesystem::path changed = changedStore(m_dir.path());
    PeerInstallation& a =
        node("a", "changed localStore", "[changed]\ntype = fs\npath = " + changed.string() + "\n");
    PeerInstallation& b = node("b", "localStore", "");
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(a.waitForLog("First frame")) << a.log();
    ASSERT_TRUE(a.waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'")) << a.log();

    ASSERT_TRUE(b.start());
    ASSERT_TRUE(b.waitFor(
        [&](const std::string& log) {
            return peerstest::hasLine(log, ": Joined with server at " + a.address() + ":", "");
        },
        60))
        << b.log();
    ASSERT_TRUE(b.waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'", 120)) << b.log() << "\n---- A:\n"
                                                                               << a.log();
    const std::string log = b.log();
    // A's table is refused (its signature does not hold) and the server's taken; A's two changed files are
    // refused and A named.
    EXPECT_TRUE(peerstest::hasLine(log, "Refused the content digests", "from " + a.address() + ":")) << log;
    EXPECT_TRUE(peerstest::hasLine(log, "Content digests v", "in use")) << log;
    for (const std::string name : {"QX\\Main\\OrrindalLogin.irt", "classes\\Main.OrrindalLogin.qxcls"})
        EXPECT_TRUE(peerstest::hasLine(log, "Digest mismatch: refused " + name, "from " + a.address() + ":"))
            << name << "\n"
            << log;
    // B asked A for something and took it where it was the publisher's (the other files).
    EXPECT_TRUE(b.waitForLog("Trying peer download from " + a.address(), 5)) << log;

    // Ada logs in on B: the course's login script runs (the changed one would show its sentence).
    b.logIn("ada", "apple-five");
    EXPECT_TRUE(b.waitForLog("^--IRuntime::SubmitScene 'Hello'", 120)) << b.log();
    b.stop(SIGTERM);
    // Nothing failed on the way: no scene was given up for the log-off scene (whose record would count an
    // activity as done that never ran), no class failed to load.
    for (const char* failure :
         {"Attempting to recover and run logoff", "Couldn't load corrupt class file", "Cannot validate"})
        EXPECT_EQ(b.log().find(failure), std::string::npos) << failure << "\n" << b.log();
    EXPECT_EQ(b.log().find(kChangedClassText), std::string::npos) << b.log();
    EXPECT_EQ(b.log().find(kChangedSceneText), std::string::npos) << b.log();
    // Nothing A changed is in B's caches; the course's scene and class are.
    bool holdsScene = false, holdsClass = false;
    for (const std::filesystem::path& folder : {b.home().data(), b.home().cache()})
        for (const auto& [path, bytes] : peerstest::filesUnder(folder)) {
            EXPECT_EQ(bytes.find(kChangedSceneText), std::string::npos) << path << " holds A's scene";
            EXPECT_EQ(bytes.find(kChangedClassText), std::string::npos) << path << " holds A's class";
            holdsScene = holdsScene || bytes.find(kSceneText) != std::string::npos;
            holdsClass = holdsClass || bytes.find(kClassText) != std::string::npos;
        }
    EXPECT_TRUE(holdsScene);
    EXPECT_TRUE(holdsClass);
}

} // namespace

} // namespace contentintegritytest
