#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NetClient/CachedObjectTestSupport.h"
#include "TestSupport/FailingWrites.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/Hex.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/QXTimer.h"

namespace acachedobjectproxytest {

using cachedobjecttest::CachedObjectFixture;
using cachedobjecttest::ObjectServer;
using Status = ACachedObjectProxy::CCOStatus;

VDictionary coValues(std::initializer_list<std::pair<const char*, IVariant>> entries) {
    VDictionary out;
    for (const auto& [name, value] : entries)
        out[name] = value;
    return out;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// ---- the check value against Python's zlib over an encoding written from the format's description

class CachedObjectCrcTest : public CachedObjectFixture {};

TEST_F(CachedObjectCrcTest, EqualsZlibOverTheEncodedValues) {
    open("files", false);
    std::map<std::string, std::string> expected;
    {
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("NetClient/cached_object_reference.py"), "crc"}));
        std::string name, hex;
        while (lines >> name >> hex)
            expected[name] = hex;
    }
    CountedPointer<VDictionary> lesson(new VDictionary);
    (*lesson)["score"] = IVariant(70000);
    (*lesson)["name"] = IVariant(QXString<char>("Reading"));
    CountedPointer<VDictionary> inner(new VDictionary);
    (*inner)["x"] = IVariant(-5);
    (*lesson)["inner"] = IVariant(inner);
    const struct {
        const char* name;
        VDictionary values;
    } cases[] = {
        {"empty", VDictionary()},
        {"flat",
         coValues(
             {{"Alpha", IVariant(1)}, {"Beta", IVariant(QXString<char>("two"))}, {"Gamma", IVariant(-300)}})},
        {"nested", coValues({{"Lesson", IVariant(lesson)}, {"Zed", IVariant(0)}})},
        {"nul",
         [] {
             VDictionary d;
             d["Text"] = IVariant(QXString<char>(std::string("a\0b", 3)));
             d[QXString<char>(std::string("N\0", 2))] = IVariant(7);
             return d;
         }()},
        {"mib", coValues({{"Big", IVariant(QXString<char>(std::string(1 << 20, 'x')))}})},
    };
    for (const auto& c : cases) {
        // The proxy is never selected: only its values count.
        CachedObjectProxy probe(AuthToken(1, "t"), "AGData", "CachedObjectProxy");
        *probe.m_modules = c.values;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", probe.crc32());
        EXPECT_EQ(hex, expected[c.name]) << c.name;
    }
}

// ---- exchanges with the server

class CachedObjectExchangeTest : public CachedObjectFixture {};

TEST_F(CachedObjectExchangeTest, WholeLoadStoresTheServerCopyAndReportsSynchronized) {
    open("sqlite", true);
    cachedobjecttest::SuperMessages statuses;
    server.put("AGData", 42, 7, coValues({{"Alpha", IVariant(1)}, {"Beta", IVariant(QXString<char>("b"))}}));
    CountedPointer<CachedObjectProxy> p = proxy();
    CountedPointer<VDictionary> values = p->load(42, false);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), 2u);
    EXPECT_EQ(p->m_header.ccoVersion, 7u);
    EXPECT_FALSE(p->m_dirty);
    // Every "load2" went enciphered, carrying the live token.
    for (const ObjectServer::Received& r : server.received()) {
        EXPECT_EQ(r.command, "load2");
        EXPECT_TRUE(r.secure);
        EXPECT_EQ(r.token.token, "Tok-42");
    }
    const auto posted = statuses.take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(),
              std::make_tuple(std::string("AGData"), 42u, static_cast<int>(Status::Synchronized)));

    // A second proxy finds the copy in the store without asking the server.
    const int loads = server.count("load2");
    CountedPointer<CachedObjectProxy> other = proxy();
    EXPECT_EQ(other->load(42, true)->size(), 2u);
    EXPECT_EQ(server.count("load2"), loads);
    EXPECT_EQ(other->m_header.ccoVersion, 7u);
}

// The requests' plain bytes equal those of the reference script, whose "merge2" check value is zlib's.
TEST_F(CachedObjectExchangeTest, RequestsEqualTheReferenceMessages) {
    std::map<std::string, ByteString> golden;
    {
        std::istringstream lines(python({"golden"}));
        std::string name, hex;
        while (lines >> name >> hex)
            golden[name] = testsupport::bytes(hex);
    }
    open("sqlite", true);
    server.put("AGData", 42, 3, coValues({{"Alpha", IVariant(1)}, {"Gone", IVariant(2)}}));
    CountedPointer<CachedObjectProxy> p = proxy();
    p->load(42, false);
    p->save(42, "Beta", IVariant(QXString<char>("two")));
    p->m_modules->erase("Gone");
    p->m_changedNames.insert("Gone");
    ASSERT_TRUE(p->mergeObject(42));
    CountedPointer<CachedObjectProxy> q = proxy("AGData", 43);
    q->save(43, "Alpha", IVariant(9));
    ASSERT_TRUE(q->mergeObject(43));
    std::map<std::string, ByteString> sent;
    for (const ObjectServer::Received& r : server.received()) {
        EXPECT_TRUE(r.secure) << r.command;
        sent.emplace("request_" + r.command, r.plain); // the first of each command
    }
    for (const char* name : {"request_load2", "request_merge2", "request_save2"})
        EXPECT_EQ(testsupport::hex(sent[name]), testsupport::hex(golden[name])) << name;
}

// The cases the server's answers can give, one row each.
TEST_F(CachedObjectExchangeTest, ServerAnswersTable) {
    open("sqlite", true);
    cachedobjecttest::SuperMessages statuses;
    testsupport::LogCapture log;

    // A merge sends only the changed names; the removed ones apart.
    server.put("AGData", 42, 3, coValues({{"Alpha", IVariant(1)}, {"Gone", IVariant(2)}}));
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->load(42, false);
        p->save(42, "Beta", IVariant(5));
        p->m_modules->erase("Gone");
        p->m_changedNames.insert("Gone");
        ASSERT_TRUE(p->mergeObject(42));
        const auto r = server.received().back();
        EXPECT_EQ(r.command, "merge2");
        EXPECT_TRUE(r.secure);
        EXPECT_EQ(r.values.size(), 1u);
        EXPECT_EQ(r.values.count("Beta"), 1u);
        EXPECT_EQ(r.removed, std::set<QXString<char>>{"Gone"});
        EXPECT_EQ(p->m_header.ccoVersion, 4u);
        EXPECT_EQ(p->m_header.localRevision, 0u);
        EXPECT_TRUE(p->m_changedNames.empty());
        EXPECT_FALSE(p->m_dirty); // written to the store
    }
    // No changed names: no call at all.
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->load(42, true);
        const size_t before = server.received().size();
        EXPECT_TRUE(p->mergeObject(42));
        EXPECT_EQ(server.received().size(), before);
    }
    // 2059 on merge: the whole object goes with "save2", a new generation, version 0.
    {
        CountedPointer<CachedObjectProxy> p = proxy("AGData", 43);
        p->save(43, "Alpha", IVariant(9));
        statuses.take();
        ASSERT_TRUE(p->mergeObject(43));
        const auto r = server.received().back();
        EXPECT_EQ(r.command, "save2");
        EXPECT_TRUE(r.secure);
        EXPECT_EQ(r.version, 0u);
        EXPECT_EQ(p->m_header.generation, 1u);
        EXPECT_EQ(std::get<2>(statuses.take().back()), static_cast<int>(Status::Synchronized));
    }
    // 2054 on merge: done (true), and the copy is reported invalid.
    {
        server.fail("merge2", ACachedObjectProxy::kStaleObject);
        CountedPointer<CachedObjectProxy> p = proxy();
        p->load(42, true);
        p->save(42, "Alpha", IVariant(100));
        statuses.take();
        EXPECT_TRUE(p->mergeObject(42));
        EXPECT_TRUE(p->m_stale);
        EXPECT_EQ(std::get<2>(statuses.take().back()), static_cast<int>(Status::Invalid));
        server.fail("merge2", 0);
    }
    // Another error: false, unsynchronized, the changes kept for the next pass.
    {
        server.fail("merge2", 3079);
        CountedPointer<CachedObjectProxy> p = proxy();
        p->load(42, true);
        p->save(42, "Alpha", IVariant(101));
        statuses.take();
        EXPECT_FALSE(p->mergeObject(42));
        EXPECT_EQ(p->m_changedNames.count("Alpha"), 1u);
        EXPECT_EQ(std::get<2>(statuses.take().back()), static_cast<int>(Status::Unsynchronized));
        server.fail("merge2", 0);
        p->m_changedNames.clear();
        p->m_dirty = false;
    }
    // A check value that does not match an incremental load: a whole reload follows.
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->load(42, true);
        const size_t before = server.received().size();
        server.lieAboutCrc(1);
        EXPECT_TRUE(p->loadObject(42, true));
        const auto all = server.received();
        ASSERT_EQ(all.size(), before + 2);
        EXPECT_NE(all[before].version, 0u);
        EXPECT_EQ(all[before + 1].version, 0u);
        EXPECT_FALSE(log.matching("Incremental load failed.  Retrying whole document.").empty());
    }
    // A mismatch on a whole load: corrupt, invalid, false.
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        server.lieAboutCrc(1);
        statuses.take();
        EXPECT_FALSE(p->loadObject(42, false));
        EXPECT_FALSE(log.matching("Corrupt AGData data detected for user 42, server crc = 0x").empty());
        EXPECT_EQ(std::get<2>(statuses.take().back()), static_cast<int>(Status::Invalid));
    }
    // 2059 on load of a copy with no version: synchronized, untouched.
    {
        CountedPointer<CachedObjectProxy> p = proxy("ConfigData", 77);
        statuses.take();
        EXPECT_TRUE(p->loadObject(77, true));
        EXPECT_TRUE(p->m_modules->empty());
        EXPECT_EQ(std::get<2>(statuses.take().back()), static_cast<int>(Status::Synchronized));
    }
    // A failed exchange of an empty copy is invalid, not unsynchronized.
    {
        server.fail("load2", 3079);
        CountedPointer<CachedObjectProxy> p = proxy("ConfigData", 78);
        statuses.take();
        EXPECT_FALSE(p->loadObject(78, true));
        EXPECT_EQ(std::get<2>(statuses.take().back()), static_cast<int>(Status::Invalid));
        server.fail("load2", 0);
    }
}

TEST_F(CachedObjectExchangeTest, LoadOfAVersionedCopyTheServerLostEmptiesIt) {
    open("sqlite", true);
    server.put("AGData", 50, 4, coValues({{"Alpha", IVariant(1)}}));
    CountedPointer<CachedObjectProxy> p = proxy("AGData", 50);
    p->load(50, false);
    ASSERT_EQ(p->m_header.ccoVersion, 4u);
    server.fail("load2", ACachedObjectProxy::kNotOnServer);
    EXPECT_TRUE(p->loadObject(50, true));
    EXPECT_TRUE(p->m_modules->empty());
    EXPECT_EQ(p->m_header.ccoVersion, 0u);
    EXPECT_EQ(p->m_header.generation, 1u);
}

// ---- the journal and the background pass

class CachedObjectJournalTest : public CachedObjectFixture {
protected:
    // One pass on the upload thread (where every queued pass runs, one after the other).
    void pass() {
        ACachedObjectProxy::startUpload(false);
        waitIdle();
    }
    std::string journal() const { return cco() + "/cop.log"; }
    std::string spool() const { return cco() + "/cop.wrk"; }
};

TEST_F(CachedObjectJournalTest, TwoCommitsTwoRecordsOneMerge) {
    open("files", false);
    server.put("AGData", 42, 1, VDictionary());
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->save(42, "Alpha", IVariant(1));
        p->commit(false);
        p->save(42, "Beta", IVariant(2));
        p->commit(false);
    }
    // Two records; the token's text stays out of the file.
    EXPECT_EQ(python({"journal", journal()}), "0 AGData 42 42 0\n0 AGData 42 42 0\n");
    EXPECT_EQ(fileBytes(journal()).find("Tok-42"), std::string::npos);

    // The session of user 42 gives the token; networking up starts a pass.
    CountedPointer<CachedObjectProxy> live = proxy();
    NetApp::init();
    pass();
    EXPECT_EQ(server.count("merge2"), 1);
    ObjectServer::Object stored;
    ASSERT_TRUE(server.get("AGData", 42, stored));
    EXPECT_EQ(stored.values.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(journal()));
    EXPECT_FALSE(std::filesystem::exists(spool()));
}

TEST_F(CachedObjectJournalTest, CutLastRecordIsSkippedWithAWarningAndTheRestMerged) {
    open("files", false);
    server.put("AGData", 42, 1, VDictionary());
    server.put("ConfigData", 42, 1, VDictionary());
    CountedPointer<CachedObjectProxy> a = proxy("AGData");
    CountedPointer<CachedObjectProxy> c = proxy("ConfigData");
    a->save(42, "Alpha", IVariant(1));
    a->commit(false);
    c->save(42, "Beta", IVariant(2));
    c->commit(false);
    {
        std::ofstream out(journal(), std::ios::binary | std::ios::app);
        out.write("\x00\x06"
                  "AGDa",
                  6); // a third record cut inside its type
    }
    testsupport::LogCapture log;
    NetApp::init();
    pass();
    EXPECT_EQ(server.count("merge2"), 2);
    EXPECT_FALSE(log.matching("corrupt CachedObjectProxy Logfile").empty());
    EXPECT_FALSE(std::filesystem::exists(spool()));
}

TEST_F(CachedObjectJournalTest, StartCutsABrokenLastRecordSoLaterRecordsCount) {
    open("files", false);
    CountedPointer<CachedObjectProxy> a = proxy("AGData");
    a->save(42, "Alpha", IVariant(1));
    a->commit(false);
    const size_t whole = fileBytes(journal()).size();
    {
        std::ofstream out(journal(), std::ios::binary | std::ios::app);
        out.write("\x00\x06"
                  "AG",
                  4);
    }
    a = CountedPointer<CachedObjectProxy>();
    ACachedObjectProxy::deinitialize();
    open("files", false);
    EXPECT_EQ(fileBytes(journal()).size(), whole);
    CountedPointer<CachedObjectProxy> b = proxy("ConfigData");
    b->save(42, "Beta", IVariant(2));
    b->commit(false);
    EXPECT_EQ(python({"journal", journal()}), "0 AGData 42 42 0\n0 ConfigData 42 42 0\n");
}

TEST_F(CachedObjectJournalTest, FailedPassKeepsTheWorkFileAndArmsOneRetry) {
    open("files", false);
    server.put("AGData", 42, 1, VDictionary());
    CountedPointer<CachedObjectProxy> p = proxy();
    p->save(42, "Alpha", IVariant(1));
    p->commit(false);
    server.fail("merge2", 3079);
    NetApp::init();
    pass();
    EXPECT_TRUE(std::filesystem::exists(spool()));
    QXTimer<ITime>::Event* first = nullptr;
    {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        ASSERT_TRUE(ACachedObjectProxy::sm_timer);
        first = ACachedObjectProxy::sm_timer->event();
        ASSERT_NE(first, nullptr);
        const int64_t due = first->seconds() - ITime().seconds();
        EXPECT_GE(due, 298);
        EXPECT_LE(due, 302);
    }
    // A second failure arms no new timer.
    pass();
    {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        ASSERT_TRUE(ACachedObjectProxy::sm_timer);
        EXPECT_EQ(ACachedObjectProxy::sm_timer->event(), first);
    }
    // A later pass takes the work file first; success empties the timer. (The pass may still be on its way
    // when the pool looks idle on a loaded machine: the test waits for its outcome.)
    server.fail("merge2", 0);
    pass();
    EXPECT_TRUE(testsupport::waitFor([&] {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        return !std::filesystem::exists(spool()) && !ACachedObjectProxy::sm_timer;
    }));
}

TEST_F(CachedObjectJournalTest, EntriesWithoutALiveTokenWait) {
    open("files", false);
    server.put("AGData", 42, 1, VDictionary());
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->save(42, "Alpha", IVariant(1));
        p->commit(false);
    }
    NetApp::init();
    pass();
    EXPECT_EQ(server.count("merge2"), 0);
    EXPECT_TRUE(std::filesystem::exists(spool()));
    CountedPointer<CachedObjectProxy> live = proxy();
    pass();
    // The upload's outcome is waited for, not read the moment the pool looks idle (slow under
    // ThreadSanitizer).
    EXPECT_TRUE(testsupport::waitFor([&] { return server.count("merge2") == 1; }));
    EXPECT_TRUE(testsupport::waitFor([&] {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        return !std::filesystem::exists(spool());
    }));
    EXPECT_EQ(server.count("merge2"), 1);
}

// A commit that could not reach the disk throws and keeps the copy, so the caller can commit again.
TEST_F(CachedObjectJournalTest, FailedStoreWriteKeepsTheChanges) {
    open("files", false);
    std::filesystem::create_directories(cco() + "/AGData/0000002a.bin"); // a folder where the file goes
    CountedPointer<CachedObjectProxy> p = proxy();
    p->save(42, "Alpha", IVariant(1));
    EXPECT_THROW(p->commit(false), IException);
    EXPECT_TRUE(p->m_dirty);
    EXPECT_EQ(p->m_modules->count("Alpha"), 1u);
    EXPECT_EQ(p->m_changedNames.count("Alpha"), 1u);
    EXPECT_EQ(p->m_header.localRevision, 0u);
    std::filesystem::remove_all(cco() + "/AGData/0000002a.bin");
    p->commit(false);
    EXPECT_FALSE(p->m_dirty);
}

// The SQLite store and the journal on a drive that refuses writes (full, failing, read-only, forbidden): both
// go on in memory with the reason logged, the commit succeeds, and the next pass merges it with the server;
// until then the learner's work is said to exist only in memory.
class CachedObjectRefusedDrive : public CachedObjectJournalTest, public testing::WithParamInterface<int> {};

TEST_P(CachedObjectRefusedDrive, ACommitReachesTheServerFromMemory) {
    const int error = GetParam();
    const std::string reason = std::strerror(error);
    open("sqlite", false);
    server.put("AGData", 42, 1, VDictionary());
    CountedPointer<CachedObjectProxy> p = proxy();
    testsupport::LogCapture log;
    std::string why;
    ASSERT_TRUE(testsupport::withFailingWrites(
        error,
        [&] {
            p->save(42, "Alpha", IVariant(error));
            EXPECT_NO_THROW(p->commit(false));
        },
        &why))
        << why;
    EXPECT_FALSE(p->m_dirty);
    EXPECT_EQ(log.matching("Cannot open " + journal() + ": " + reason +
                           "; the record is held in memory for this run")
                  .size(),
              1u);
    EXPECT_EQ(log.matching("This run keeps it in memory.").size(), 1u);
    EXPECT_NE(std::string(ACachedObjectProxy::unsentOnlyInMemory()).find(reason), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(journal()));

    NetApp::init();
    pass();
    EXPECT_TRUE(testsupport::waitFor([&] { return server.count("merge2") == 1; }));
    ObjectServer::Object stored;
    ASSERT_TRUE(server.get("AGData", 42, stored));
    EXPECT_EQ(stored.values["Alpha"].toInt32(), error);
    EXPECT_TRUE(testsupport::waitFor([] { return ACachedObjectProxy::unsentOnlyInMemory().empty(); }));
    // The file keeps what it held before: nothing of this run.
    EXPECT_EQ(sqlitetest::cli(dbPath(), "select count(*) from cached_objects;"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Errors, CachedObjectRefusedDrive, testing::Values(ENOSPC, EIO, EROFS, EACCES));

// A damaged database file is set aside at the start and a new one made: the commit is stored in it.
TEST_F(CachedObjectJournalTest, ADamagedDatabaseIsSetAsideAndMadeAfresh) {
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "cut to half" : "random bytes");
        open("sqlite", false);
        {
            CountedPointer<CachedObjectProxy> p = proxy();
            p->save(42, "Alpha", IVariant(1));
            p->commit(false);
        }
        closeStore();
        const std::string before = fileBytes(dbPath());
        ASSERT_GT(before.size(), 0u);
        if (half)
            std::filesystem::resize_file(dbPath(), before.size() / 2);
        else
            testsupport::writeFile(dbPath(), testsupport::randomBytes(before.size(), 9));
        const std::string damaged = fileBytes(dbPath());
        testsupport::LogCapture log;
        open("sqlite", false);
        EXPECT_EQ(log.matching("is damaged").size(), 1u);
        EXPECT_EQ(fileBytes(dbPath() + ".damaged"), damaged);
        CountedPointer<CachedObjectProxy> p = proxy();
        p->save(42, "Beta", IVariant(2));
        EXPECT_NO_THROW(p->commit(false));
        p = nullptr;
        closeStore();
        EXPECT_EQ(sqlitetest::cli(dbPath(), "select type, name from cached_objects;"), "AGData|0000002a\n");
        std::filesystem::remove(dbPath() + ".damaged");
        std::filesystem::remove(dbPath());
    }
}

TEST_F(CachedObjectJournalTest, LateInitializationOpensTheDefaultSQLiteStore) {
    testsupport::LogCapture log;
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        EXPECT_FALSE(log.matching("Late Initialization").empty());
        p->save(42, "Alpha", IVariant(1));
        p->commit(false);
    }
    const std::string db = dir().path() + "/cache/cachedobject.db";
    EXPECT_EQ(sqlitetest::cli(db, "select type, name from cached_objects;"), "AGData|0000002a\n");
    ACachedObjectProxy::deinitialize();
    SQLiteDB::unregisterDB("cachedobject");
}

TEST(CachedObjectTypes, OnlyPlainNamesNameAnObject) {
    for (const char* good : {"AGData", "ConfigData", "a_1", "Z"})
        EXPECT_TRUE(ACachedObjectProxy::isValidType(good)) << good;
    for (const std::string& bad : {std::string(), std::string("../x"), std::string("a/b"), std::string("a b"),
                                   std::string("x\0y", 3), std::string(65, 'a')})
        EXPECT_FALSE(ACachedObjectProxy::isValidType(bad)) << bad;
    EXPECT_THROW(CachedObjectProxy(AuthToken(1, "t"), "../x", "CachedObjectProxy"), IException);
}

// ---- a copy made stale by another write of the same object between a learner's save and her commit

class CachedObjectStaleCopyTest : public CachedObjectJournalTest {
protected:
    // The value `name` holds in the store's copy of user `oid`, or -1 when it holds none.
    int stored(uint32_t oid, const char* name) {
        CountedPointer<VDictionary> values = proxy("AGData", oid)->load(oid, true);
        const auto it = values->find(name);
        return it == values->end() ? -1 : it->second.toInt32();
    }
};

TEST_F(CachedObjectStaleCopyTest, ChangesStayUnlessAnotherWriterChangedTheValuesBeneath) {
    open("sqlite", false);
    const struct {
        const char* name;
        uint32_t oid;
        int otherAlpha; // another proxy commits Alpha with this value; 0: the background pass merges instead
        bool kept;      // Beta, saved before that write and committed after it, is stored
        int alpha;      // Alpha in the store afterwards
    } cases[] = {
        // The network stays down (no pass runs) until the last case, which brings it up.
        {"another proxy committed the values unchanged", 44, 1, true, 1},
        {"another proxy changed a value", 45, 5, false, 5},
        {"the background pass merged her earlier commit", 46, 0, true, 1},
    };
    CountedPointer<CachedObjectProxy> live[3];
    for (size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        server.put("AGData", c.oid, 1, VDictionary());
        live[i] = proxy("AGData", c.oid); // the session's token for the pass
        {
            CountedPointer<CachedObjectProxy> first = proxy("AGData", c.oid);
            first->save(c.oid, "Alpha", IVariant(1));
            first->commit(false);
        }
        CountedPointer<CachedObjectProxy> p = proxy("AGData", c.oid);
        p->save(c.oid, "Beta", IVariant(2));
        if (c.otherAlpha != 0) {
            CountedPointer<CachedObjectProxy> other = proxy("AGData", c.oid);
            other->save(c.oid, "Alpha", IVariant(c.otherAlpha));
            other->commit(false);
        } else {
            NetApp::init();
            pass();
        }
        EXPECT_TRUE(p->m_stale) << c.name;
        EXPECT_NO_THROW(p->commit(false)) << c.name;
        waitIdle();
        EXPECT_EQ(stored(c.oid, "Beta"), c.kept ? 2 : -1) << c.name;
        EXPECT_EQ(stored(c.oid, "Alpha"), c.alpha) << c.name;
    }
    // What was kept reaches the server with the next pass.
    pass();
    ObjectServer::Object onServer;
    ASSERT_TRUE(server.get("AGData", 46, onServer));
    EXPECT_EQ(onServer.values["Alpha"].toInt32(), 1);
    EXPECT_EQ(onServer.values["Beta"].toInt32(), 2);
}

// Each save point makes a new proxy that reads the store, saves and commits, while the passes its earlier
// commits started merge them on the upload thread and write the store.
TEST_F(CachedObjectStaleCopyTest, CommitsRacingTheBackgroundPassAllReachTheServer) {
    open("sqlite", true);
    server.put("AGData", 42, 1, VDictionary());
    CountedPointer<CachedObjectProxy> live = proxy();
    constexpr int kSavePoints = 40;
    for (int i = 0; i < kSavePoints; ++i) {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->save(42, ("n" + std::to_string(i)).c_str(), IVariant(i));
        p->save(42, "last", IVariant(i));
        EXPECT_NO_THROW(p->commit(false)) << i;
    }
    waitIdle();
    pass();
    ObjectServer::Object onServer;
    ASSERT_TRUE(server.get("AGData", 42, onServer));
    for (int i = 0; i < kSavePoints; ++i) {
        const QXString<char> name("n" + std::to_string(i));
        EXPECT_EQ(onServer.values.count(name), 1u) << name;
        EXPECT_EQ(stored(42, name.c_str()), i) << name;
    }
    EXPECT_EQ(onServer.values["last"].toInt32(), kSavePoints - 1);
}

} // namespace acachedobjectproxytest
