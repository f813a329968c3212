/*
 * Checks the links that ASFSReplica keeps in front of an ASFileSystem, using real folders in a
 * temporary directory. The source store holds the contents; opening or creating a file through the
 * replica store also leaves a link under the replica base, named by file and revision. Most
 * results are read from outside with stat, readlink, ls and find, so they show what is on disk and
 * not what the class reports. Other tests follow requested revisions until they are answered or
 * forgotten, and the last one builds the pair from settings through AssetStoreMgr.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "Res/Files/ASFSReplica.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/IFile.h"

namespace asfsreplicatest {

using testsupport::runProgram;
using testsupport::ScopedTempDir;

// A source store under root/src with complete files, and a replica store with its base at root/rep.
struct ReplicaFixture {
    ReplicaFixture() {
        source = CountedPointer<ASFileSystem>(new ASFileSystem(root() + "/src", 1000));
        replica = CountedPointer<ASFSReplica>(new ASFSReplica(source));
        replica->replicaBase(rep());
    }
    std::string root() const { return dir.path(); }
    std::string rep() const { return root() + "/rep"; }
    // Writes the whole content at offset 0 and then marks the end, so that later opens find a
    // finished file. A failed ASSERT leaves only this helper, not the calling test, which would
    // run on without the file.
    void put(const std::string& name, uint32_t revision, const std::string& content) {
        CountedPointer<AssetFileHandle> h = source->create(FileVer(name, revision, uint32_t(content.size())));
        ASSERT_TRUE(h);
        ASSERT_EQ(h->FileSeekWrite(reinterpret_cast<const unsigned char*>(content.data()),
                                   int32_t(content.size()), 0),
                  int32_t(content.size()));
        h->MarkEOF();
    }
    // First member, so it is destroyed last, after the fixture's references to both stores are
    // gone.
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> source;
    CountedPointer<ASFSReplica> replica;
};

// Gives file type, hard link count and inode number. Two paths with equal output are the same file
// under two names.
std::string statOf(const std::string& path) {
    return runProgram({"stat", "-c", "%F %h %i", path});
}

TEST(ASFSReplica, HardLinkIsMadeOnceAndSharesTheSourceFile) {
    ReplicaFixture f;
    f.put("scenes/a.irt", 7, "hello");
    EXPECT_TRUE(f.replica->isWriteable());
    // The second round finds the link already there; it must still open, and must not raise the
    // link count.
    for (int round = 0; round < 2; ++round) {
        CountedPointer<AssetFileHandle> h = f.replica->open(FileVer("scenes/a.irt", 7, 0), false);
        ASSERT_TRUE(h) << round;
    }
    const std::string replicaPath = f.rep() + "/scenes/a.irt/7.ver";
    const std::string sourceStat = statOf(f.root() + "/src/scenes/a.irt");
    EXPECT_EQ(statOf(replicaPath), sourceStat);
    // "regular file" fills positions 0 to 11, so searching from 13 skips both of its spaces and
    // finds the one after the count. A count of 2 is the source plus one replica.
    EXPECT_EQ(sourceStat.substr(0, sourceStat.find(' ', 13)), "regular file 2") << sourceStat;
}

TEST(ASFSReplica, SymbolicLinkPointsAtTheSourceFile) {
    ReplicaFixture f;
    f.replica->pathTemplate("%b/%f;%v");
    f.replica->linkKind(ASFSReplica::kSymbolicLink);
    f.put("scenes/a.irt", 7, "hello");
    // The source holds revision 7 but 3 is asked for. The link takes the requested number, while
    // its target path carries no revision.
    ASSERT_TRUE(f.replica->open(FileVer("scenes/a.irt", 3, 0), false));
    const std::string link = f.rep() + "/scenes/a.irt;3";
    EXPECT_EQ(runProgram({"readlink", link}), f.root() + "/src/scenes/a.irt\n")
        << "named with the requested revision";
    EXPECT_EQ(runProgram({"stat", "-c", "%F", link}), "symbolic link\n");

    // The link exists as soon as create returns, before any byte is written.
    ASSERT_TRUE(f.replica->create(FileVer("new.irt", 2, 3)));
    EXPECT_EQ(runProgram({"readlink", f.rep() + "/new.irt;2"}), f.root() + "/src/new.irt\n");
}

TEST(ASFSReplica, RemoveDeletesOnlyExistingReplicasUpToTheRevision) {
    ReplicaFixture f;
    f.replica->pathTemplate("%b/%f;%v");
    f.put("a.irt", 3, "abc");
    const std::string sourcePath = f.root() + "/src/a.irt";
    for (uint32_t revision : {1u, 3u, 5u})
        ASSERT_TRUE(f.replica->createReplica(FileVer("a.irt", revision, 0), sourcePath));
    // A name that merely begins with a.irt; removing a.irt must leave its replica alone.
    ASSERT_TRUE(f.replica->createReplica(FileVer("a.irtx", 2, 0), sourcePath));
    ASSERT_TRUE(f.replica->createReplica(FileVer("a.irt", 2, 0), sourcePath));

    // Of the replicas 1, 2, 3 and 5, this takes the first three and the source file with them.
    EXPECT_TRUE(f.replica->remove(FileVer("a.irt", 3, 0)));
    EXPECT_EQ(runProgram({"ls", f.rep()}), "a.irt;5\na.irtx;2\n");
    EXPECT_FALSE(IFile::exists(sourcePath));

    // A revision far above every replica costs a look at one folder, not a loop over every revision.
    EXPECT_FALSE(f.replica->remove(FileVer("a.irt", 0xFFFFFFF0u, 0)));
    EXPECT_EQ(runProgram({"ls", f.rep()}), "a.irtx;2\n");
}

// The base is set, so the null source is the one thing lacking; each call has to report failure
// and not reach through the null pointer.
TEST(ASFSReplica, WithoutASourceNothingIsServed) {
    ScopedTempDir dir;
    CountedPointer<ASFSReplica> replica(new ASFSReplica(CountedPointer<ASFileSystem>()));
    replica->replicaBase(dir.path() + "/rep");
    std::vector<QXString<char>> names;
    EXPECT_FALSE(replica->open(FileVer("a.irt", 1, 0), false));
    EXPECT_FALSE(replica->create(FileVer("a.irt", 1, 1)));
    EXPECT_FALSE(replica->isWriteable());
    EXPECT_FALSE(replica->files("", names));
    EXPECT_FALSE(replica->remove(FileVer("a.irt", 1, 0)));
}

TEST(ASFSReplica, NamesThatWouldLeaveTheBaseGetNoLink) {
    ReplicaFixture f;
    f.put("a.irt", 1, "x");
    const std::string sourcePath = f.root() + "/src/a.irt";
    // Covers parent steps at the start and in the middle, an absolute path, an empty name, a "."
    // step, and a backslash, which counts as a separator here too.
    for (const char* name : {"../escaped", "x/../../escaped", "/abs", "", "x/./y", "..\\escaped"}) {
        // Filled beforehand to show that a refused name leaves the caller's string as it was.
        QXString<char> path("keep");
        EXPECT_EQ(f.replica->makeReplicaPath(path, FileVer(name, 1, 0)), "keep") << name;
        EXPECT_FALSE(f.replica->createReplica(FileVer(name, 1, 0), sourcePath)) << name;
    }
    // Searches from the root and not from the base, because "../escaped" would land beside rep.
    EXPECT_EQ(runProgram({"find", f.root(), "-name", "*escaped*"}), "");
    QXString<char> path;
    EXPECT_EQ(f.replica->makeReplicaPath(path, FileVer("d/e.irt", 12, 0)), f.rep() + "/d/e.irt/12.ver");
}

TEST(ASFSReplica, DoneLinksTheHighestRequestedRevisionAndForgetsTheName) {
    ReplicaFixture f;
    f.replica->pathTemplate("%b/%f;%v");
    f.put("a.irt", 7, "seven");
    f.replica->requested(FileVer("a.irt", 4, 0));
    f.replica->requested(FileVer("a.irt", 5, 0));
    EXPECT_EQ(f.replica->requestedRevisions("a.irt"), (std::vector<uint32_t>{4, 5}));

    CapturedLog log;
    // Revision 7 gets its link from this call, and of the requested 4 and 5 only 5 gets one. The
    // file missing from the source costs one log line and does not stop the other from being
    // linked.
    f.replica->done({FileVer("a.irt", 7, 0), FileVer("missing.irt", 2, 0)});
    EXPECT_EQ(runProgram({"ls", f.rep()}), "a.irt;5\na.irt;7\n");
    EXPECT_TRUE(f.replica->requestedRevisions("a.irt").empty());
    EXPECT_FALSE(f.replica->hasRequestTick("a.irt"));
    EXPECT_EQ(log.linesWith("Res: From (ASFSReplica::done): Unable to open requested file when it should be "
                            "there! missing.irt(2)")
                  .size(),
              1u);
}

// Each callback looks at the counter before stepping it, and drops requests made two ticks
// earlier. A request thus survives two callbacks and goes with the third, whatever the counter
// stood at when it was made.
TEST(ASFSReplica, UnansweredRequestsAreForgottenOnTheTimer) {
    ReplicaFixture f;
    f.replica->requested(FileVer("early.irt", 1, 0)); // tick 0
    f.replica->counterCallback();                     // 1
    f.replica->counterCallback();                     // 2
    EXPECT_TRUE(f.replica->hasRequestTick("early.irt"));
    f.replica->counterCallback(); // finds the counter at 2: forgets requests of tick 0
    EXPECT_FALSE(f.replica->hasRequestTick("early.irt"));
    EXPECT_TRUE(f.replica->requestedRevisions("early.irt").empty());

    f.replica->requested(FileVer("late.irt", 1, 0)); // tick 3
    f.replica->counterCallback();                    // finds 3
    f.replica->counterCallback();                    // finds 4
    EXPECT_EQ(f.replica->requestedRevisions("late.irt"), (std::vector<uint32_t>{1}));
    f.replica->counterCallback(); // finds 5 = 3 + 2
    EXPECT_FALSE(f.replica->hasRequestTick("late.irt"));
}

class ReplicaFactory : public managertest::StoreManagerFixture {};

TEST_F(ReplicaFactory, TypeReplicaStandsInFrontOfItsFileStore) {
    // The kind must be registered before the manager is asked for a store of type "replica".
    ASFSReplica::registerStoreKind();
    const std::string root = m_dir.path();
    set("files", "type", "fs");
    set("files", "path", IVariant(QXString<char>(root + "/files")));
    set("rep", "type", "replica");
    set("rep", "fileStore", "files");
    set("rep", "replicaBase", IVariant(QXString<char>(root + "/links")));
    set("rep", "replicaType", "symbolic");
    // Only "rep" is asked for by name; its fileStore setting leads to "files".
    CountedPointer<AssetStore> made = AssetStoreMgr::findOrCreateStore("rep", m_config);
    ASSERT_TRUE(made);
    CountedPointer<ASFSReplica> replica;
    replica = dynamic_cast<ASFSReplica*>(made.get());
    ASSERT_TRUE(replica);
    // No template is set here, yet it differs from the folder-per-file layout (a.irt/7.ver) of a
    // replica constructed directly.
    EXPECT_EQ(replica->pathTemplate(), "%b/%f;%v");
    EXPECT_EQ(replica->linkKind(), ASFSReplica::kSymbolicLink);
    EXPECT_TRUE(replica->isWriteable());
    CountedPointer<AssetFileHandle> h = replica->create(FileVer("x.irt", 1, 1));
    ASSERT_TRUE(h);
    // One link proves both settings: it lies under replicaBase and points into the path of the
    // file store.
    EXPECT_EQ(runProgram({"readlink", root + "/links/x.irt;1"}), root + "/files/x.irt\n");
}

} // namespace asfsreplicatest
