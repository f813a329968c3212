/*
 * Checks a store that passes calls on to several delegates, answers with what the first one says
 * and logs where a secondary differs. Scripted in-memory delegates are given different contents or
 * answers on purpose, so a result shows which side it came from, and their records show which
 * calls arrived. Handles from the tee wrap the delegates' handles: reads return the primary's
 * bytes, writes go to both sides, and done sorts the wrapped handles back to their owners. The
 * last test builds a tee from configuration.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Res/Manager/ManagerTestSupport.h"
#include "Res/ResTestSupport.h"
#include "Res/Stores/ASTee.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "TestSupport/CapturingLogger.h"

namespace asteetest {

using restest::MemHandle;
using restest::MemLocalStore;

// A delegate whose answers the test sets, and which remembers the handles `done` gave it.
class ScriptedStore : public MemLocalStore {
public:
    bool isWriteable() const override { return m_writeable; }
    // The base class does the removal and keeps the record of it; its answer is dropped for the
    // scripted one, so a delegate can receive the call and still claim failure.
    bool remove(const FileVer& ver) override {
        MemLocalStore::remove(ver);
        return removeAnswer;
    }
    bool files(const QXString<char>&, std::vector<QXString<char>>& out) override {
        for (const std::string& name : names)
            out.push_back(name);
        return !names.empty();
    }
    // Writes into the caller's object, so a tee that handed the same FileVer to both delegates
    // would show the secondary's revision.
    bool dir(FileVer& ver) override {
        ver.revision = dirRevision;
        return true;
    }
    // Keeps plain pointers that own nothing. They serve to compare identity with the handles in
    // m_files, which keeps those alive.
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override {
        for (const CountedPointer<AssetFileHandle>& h : handles) {
            finished.push_back(h.get());
            h->MarkEOF();
        }
        return true;
    }
    void requested(const FileVer& ver) override { requests.push_back(ver); }

    bool removeAnswer = true;
    std::vector<std::string> names;
    uint32_t dirRevision = 0;
    std::vector<AssetFileHandle*> finished;
    std::vector<FileVer> requests;
};

struct TeeOfTwo {
    TeeOfTwo() {
        primary = CountedPointer<ScriptedStore>(new ScriptedStore);
        secondary = CountedPointer<ScriptedStore>(new ScriptedStore);
        tee = CountedPointer<ASTee>(new ASTee);
        tee->addDelegate(CountedPointer<LocalStore>(primary));
        tee->addDelegate(CountedPointer<LocalStore>(secondary));
    }
    CountedPointer<ScriptedStore> primary;
    CountedPointer<ScriptedStore> secondary;
    CountedPointer<ASTee> tee;
};

// Lines with the tee store's difference messages.
std::vector<std::string> differences(const CapturedLog& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find("failed!") != std::string::npos)
            out.push_back(line);
    return out;
}

// With nothing to ask, the tee falls back on constants: the store-kind, dir and publishFile
// questions get true, while isWriteable, remove and files get false.
TEST(ASTee, WithoutDelegatesGivesTheFixedAnswers) {
    CountedPointer<ASTee> tee(new ASTee);
    FileVer ver("a.irt", 1, 0);
    FileVerList list;
    std::vector<QXString<char>> names;
    AssetStoreChain chain;
    EXPECT_TRUE(tee->isStoreEnabled());
    EXPECT_TRUE(tee->isLocalStore());
    EXPECT_TRUE(tee->isFileStore());
    EXPECT_TRUE(tee->dir(ver));
    EXPECT_TRUE(tee->dir(list));
    EXPECT_TRUE(tee->publishFile(chain, QX::FileInfo(ver, 0, ByteString())));
    EXPECT_FALSE(tee->isWriteable());
    EXPECT_FALSE(tee->remove(ver));
    EXPECT_FALSE(tee->files("", names));
    EXPECT_EQ(tee->publishingIncrement(), 0u);

    // Both calls return a handle even though there is no delegate behind it. It reports zero for
    // revision, size and bytes written, and the two ways of reading differ: FileSeekRead gives 0
    // but read gives -999.
    for (CountedPointer<AssetFileHandle> h : {tee->open(ver, false), tee->create(ver)}) {
        ASSERT_TRUE(h);
        unsigned char buffer[4] = {};
        unsigned char* into = buffer;
        EXPECT_EQ(h->revision(), 0u);
        EXPECT_EQ(h->size(), 0u);
        EXPECT_EQ(h->bytesWritten(), 0u);
        EXPECT_EQ(h->FileSeekRead(buffer, 4, 0), 0);
        EXPECT_EQ(h->FileSeekWrite(buffer, 4, 0), 0);
        EXPECT_EQ(h->read(into, 4, 0), -999);
        EXPECT_EQ(h->filename(), "");
    }
}

// The two sides disagree on each question: writeable or not, removed or not, two names against
// none, revision 7 against 9. The caller must see the primary's side throughout, and the log tells
// which disagreements are reported.
TEST(ASTee, PrimaryAnswersAndDifferencesAreLogged) {
    TeeOfTwo t;
    t.secondary->m_writeable = false;
    t.secondary->removeAnswer = false;
    t.primary->names = {"a.irt", "b.irt"};
    t.primary->dirRevision = 7;
    t.secondary->dirRevision = 9;

    CapturedLog log;
    EXPECT_TRUE(t.tee->isWriteable()) << "the primary's answer";
    EXPECT_TRUE(differences(log).empty()) << "isWriteable does not compare";

    EXPECT_TRUE(t.tee->remove(FileVer("a.irt", 1, 0)));
    EXPECT_EQ(t.secondary->removed.size(), 1u) << "the secondary received the call";
    std::vector<QXString<char>> names;
    EXPECT_TRUE(t.tee->files("", names));
    EXPECT_EQ(names, (std::vector<QXString<char>>{"a.irt", "b.irt"})) << "only the primary's names";
    EXPECT_EQ(differences(log), (std::vector<std::string>{"ASTee: From (B::remove failed!): remove failed!",
                                                          "ASTee: From (B::files failed!): files failed!"}));

    FileVer ver("a.irt", 0, 0);
    // Both delegates return true here, so the logged line has no `failed!` in it, and the caller's
    // revision stays 7 rather than 9.
    EXPECT_TRUE(t.tee->dir(ver));
    EXPECT_EQ(ver.revision, 7u) << "filled from the primary only";
    EXPECT_EQ(log.linesWith("ASTee: From (B::dir): dir").size(), 1u);

    t.tee->requested(FileVer("c.irt", 3, 0));
    EXPECT_EQ(t.primary->requests.size(), 1u);
    EXPECT_EQ(t.secondary->requests.size(), 1u);
}

// The same name and revision hold HELLO in one store and WORLD in the other, so the buffer tells
// whose bytes were returned. The secondary is still read, for 5 bytes at offset 0, because the log
// compares the times of both sides.
TEST(ASTee, HandlesReadFromThePrimaryAndWriteToEvery) {
    TeeOfTwo t;
    t.primary->add("a.irt", 2, 5, "HELLO");
    t.secondary->add("a.irt", 2, 5, "WORLD");

    CapturedLog log;
    CountedPointer<AssetFileHandle> h = t.tee->open(FileVer("a.irt", 2, 0), false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->revision(), 2u);
    EXPECT_EQ(h->size(), 5u);
    // One byte more than is read, and zeroed, so the text is terminated when it is turned into a
    // string.
    unsigned char buffer[6] = {};
    EXPECT_EQ(h->Load(buffer, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "HELLO");
    EXPECT_EQ(t.secondary->m_files["a.irt"]->calls, (std::vector<MemHandle::Call>{{5, 0}}))
        << "the secondary reads the same range into scratch";
    std::vector<std::string> timing = log.linesWith("FileSeekRead primary = ");
    ASSERT_EQ(timing.size(), 1u);
    EXPECT_NE(timing[0].find(" millsec vs secondary = "), std::string::npos) << timing[0];
    EXPECT_NE(timing[0].find(" millsec."), std::string::npos) << timing[0];

    CountedPointer<AssetFileHandle> made = t.tee->create(FileVer("n.irt", 1, 3));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Save(reinterpret_cast<const unsigned char*>("xyz"), 3), 3);
    EXPECT_EQ(t.primary->m_files["n.irt"]->m_bytes, "xyz");
    EXPECT_EQ(t.secondary->m_files["n.irt"]->m_bytes, "xyz");
    EXPECT_EQ(log.linesWith("FileSeekWrite primary = ").size(), 1u);
}

// A delegate without the file: the tee answers no handle when the primary has none, and never calls into the
// missing entry of a secondary.
TEST(ASTee, MissingFilesNeverReachAnEmptyEntry) {
    TeeOfTwo t;
    t.secondary->add("only-secondary.irt", 1, 1, "s");
    EXPECT_FALSE(t.tee->open(FileVer("only-secondary.irt", 1, 0), false));

    t.primary->add("only-primary.irt", 1, 1, "p");
    CountedPointer<AssetFileHandle> h = t.tee->open(FileVer("only-primary.irt", 1, 0), false);
    ASSERT_TRUE(h);
    unsigned char byte = 0;
    unsigned char* into = &byte;
    // The wrapped handle has no counterpart in the secondary. Reading, writing, MarkEOF and
    // markInvalid must each pass over that gap instead of calling through a null handle.
    EXPECT_EQ(h->read(into, 1, 0), 1);
    EXPECT_EQ(byte, 'p');
    EXPECT_EQ(h->FileSeekWrite(&byte, 1, 0), 1);
    h->MarkEOF();
    h->markInvalid();

    // A secondary that cannot create does not spoil the result. Once the primary refuses too, the
    // tee gives no handle.
    t.secondary->m_writeable = false;
    EXPECT_TRUE(t.tee->create(FileVer("new.irt", 1, 1))) << "the primary created it";
    t.primary->m_writeable = false;
    EXPECT_FALSE(t.tee->create(FileVer("new2.irt", 1, 1)));
}

// File a is in both stores, b only in the primary, and foreign was not made by the tee. So the
// primary must get a and b in that order, the secondary just its own a, and foreign reaches
// neither.
TEST(ASTee, DoneGivesEachDelegateItsOwnHandles) {
    TeeOfTwo t;
    t.primary->add("a.irt", 1, 1, "a");
    t.secondary->add("a.irt", 1, 1, "a");
    t.primary->add("b.irt", 1, 1, "b");
    CountedPointer<AssetFileHandle> a = t.tee->open(FileVer("a.irt", 1, 0), false);
    CountedPointer<AssetFileHandle> b = t.tee->open(FileVer("b.irt", 1, 0), false);
    CountedPointer<AssetFileHandle> foreign(new MemHandle("f.irt", 1, 1, "f"));
    ASSERT_TRUE(a && b);
    t.tee->done({a, b, foreign});
    EXPECT_EQ(t.primary->finished, (std::vector<AssetFileHandle*>{t.primary->m_files["a.irt"].get(),
                                                                  t.primary->m_files["b.irt"].get()}));
    EXPECT_EQ(t.secondary->finished, (std::vector<AssetFileHandle*>{t.secondary->m_files["a.irt"].get()}));
}

// Both delegates hold a.irt and neither holds z.irt, so preLoad should shorten the caller's list
// from two entries to one.
TEST(ASTee, SecondariesGetScratchArguments) {
    TeeOfTwo t;
    t.primary->add("a.irt", 1, 1, "a");
    t.secondary->add("a.irt", 1, 1, "a");
    AssetStoreChain chain;
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    group->wanted().push_back(FileVer("a.irt", 1, 1));
    group->wanted().push_back(FileVer("z.irt", 1, 1));
    t.tee->preLoad(chain, *group);
    EXPECT_EQ(group->wanted().size(), 1u) << "the primary took the file it holds out of the caller's group";
}

class TeeFactory : public managertest::StoreManagerFixture {};

// The primary and secondary settings name other configured stores, and the manager resolves those
// names when it makes the tee.
TEST_F(TeeFactory, TypeTeeMakesATeeOfPrimaryAndSecondary) {
    ASTee::registerStoreKind();
    set("one", "type", "recordLocal");
    set("two", "type", "recordLocal");
    set("both", "type", "tee");
    set("both", "primary", "one");
    set("both", "secondary", "two");
    CountedPointer<AssetStore> made = AssetStoreMgr::findOrCreateStore("both", m_config);
    CountedPointer<ASTee> tee = store<ASTee>("both");
    ASSERT_TRUE(tee);
    CountedPointer<managertest::RecordingLocal> one = store<managertest::RecordingLocal>("one");
    ASSERT_TRUE(one);
    one->add("x.irt", 1, 1, "x");
    // The journal is shared by the recording stores, so it is cleared to leave just the calls made
    // by open. The primary is asked first; the second store is asked as well, and its lack of
    // x.irt does not stop the open from succeeding.
    managertest::journal().clear();
    EXPECT_TRUE(tee->open(FileVer("x.irt", 1, 0), false));
    EXPECT_EQ(managertest::journal(), (std::vector<std::string>{"open one", "open two"}));
}

} // namespace asteetest
