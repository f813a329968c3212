// The behaviour both project stores share, run over each; where their rules differ (what makes a record
// complete, whether the crc is checked on load) the cases say so.
#include <gtest/gtest.h>

#include "Res/Projects/ProjectTestSupport.h"

namespace projectstorecontracttest {

using projecttest::crcOf;
using projecttest::memOf;
using projecttest::oidsOf;
using projecttest::StoreKind;
using projecttest::StoreUnderTest;

class ProjectStoreContract : public testing::TestWithParam<StoreKind> {
protected:
    sqlitetest::ScopedSQLiteState m_sqliteState;
    StoreUnderTest m_store{GetParam()};
};

struct LoadedProject {
    bool ok = false;
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    ByteString data;
    OidSet depends;
};

LoadedProject loadStoredProject(AAssetProjectStore& store, uint32_t oid) {
    LoadedProject out;
    MemStorage data(false);
    out.ok = store.loadProj(oid, out.name, out.crc, out.version, data, out.depends);
    out.data = data.m_buffer;
    return out;
}

bool storeProject(AAssetProjectStore& store, uint32_t oid, const char* name, const ByteString& bytes,
                  uint32_t version, std::initializer_list<uint32_t> depends, uint32_t crc) {
    MemStorage data = memOf(bytes);
    return store.updateProj(oid, name, crc, version, data, oidsOf(depends));
}

const ByteString kContractDataA(reinterpret_cast<const unsigned char*>("first data"), 10);
const ByteString kContractDataB(reinterpret_cast<const unsigned char*>("second data"), 11);

TEST_P(ProjectStoreContract, StoresAndLoadsRecordDataAndDependencies) {
    // A small oid and one of 2^31 and above (stored as a negative 32-bit number by both stores).
    for (const uint32_t oid : {7u, 0x80000005u}) {
        ASSERT_TRUE(storeProject(*m_store, oid, "lessons", kContractDataA, 3, {12, 2, 0xFFFFFFF0u},
                                 crcOf(kContractDataA)));
        const LoadedProject p = loadStoredProject(*m_store, oid);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.name, "lessons");
        EXPECT_EQ(p.crc, crcOf(kContractDataA));
        EXPECT_EQ(p.version, 3u);
        EXPECT_TRUE(p.data == kContractDataA);
        EXPECT_EQ(p.depends, oidsOf({2, 12, 0xFFFFFFF0u}));
        uint32_t found = 0;
        EXPECT_TRUE(m_store->loadProjOid("lessons", found));
        EXPECT_EQ(found, oid);
        EXPECT_TRUE(m_store->dataExists(oid));
        EXPECT_TRUE(m_store->eraseProj(oid));
    }
    QXString<char> name;
    uint32_t crc = 1;
    uint32_t version = 1;
    EXPECT_FALSE(m_store->loadProjInfo(0, name, crc, version)) << "oid 0 names no project";
    EXPECT_FALSE(m_store->eraseProj(0));
    MemStorage none(true);
    OidSet noDepends;
    EXPECT_FALSE(m_store->loadProj(999, name, crc, version, none, noDepends)) << "nothing stored";
}

TEST_P(ProjectStoreContract, OnlyNewerVersionsAreStored) {
    ASSERT_TRUE(storeProject(*m_store, 7, "P", kContractDataA, 5, {2, 3}, crcOf(kContractDataA)));
    // Equal and older versions store nothing and answer whether the stored record is complete.
    EXPECT_TRUE(storeProject(*m_store, 7, "other", kContractDataB, 5, {9}, crcOf(kContractDataB)));
    EXPECT_TRUE(storeProject(*m_store, 7, "other", kContractDataB, 4, {9}, crcOf(kContractDataB)));
    LoadedProject p = loadStoredProject(*m_store, 7);
    EXPECT_EQ(p.name, "P");
    EXPECT_TRUE(p.data == kContractDataA);
    EXPECT_EQ(p.depends, oidsOf({2, 3}));

    // A newer version with the same crc keeps the data (equal crcs mean equal data) but takes the rest.
    ASSERT_TRUE(storeProject(*m_store, 7, "P2", kContractDataB, 6, {3}, crcOf(kContractDataA)));
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    OidSet depends;
    EXPECT_TRUE(m_store->loadProjInfo(7, name, crc, version, depends, false));
    EXPECT_EQ(name, "P2");
    EXPECT_EQ(version, 6u);
    EXPECT_EQ(depends, oidsOf({3})) << "the dependencies shrank to exactly the new ones";
    p = loadStoredProject(*m_store, 7);
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.data == kContractDataA);

    // A newer version with another crc replaces the data; no dependencies leaves none.
    ASSERT_TRUE(storeProject(*m_store, 7, "P2", kContractDataB, 7, {}, crcOf(kContractDataB)));
    p = loadStoredProject(*m_store, 7);
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.data == kContractDataB);
    EXPECT_TRUE(p.depends.empty());

    // updateProjOid of the module (version 0) never stores a record.
    MemStorage empty(true);
    const bool answer = m_store->updateProj(8, "fresh", 0, 0, empty, OidSet());
    EXPECT_FALSE(answer) << "nothing stored and no record";
    EXPECT_FALSE(m_store->dataExists(8));
}

TEST_P(ProjectStoreContract, CompletenessDiffersBetweenTheStores) {
    // A crc of 0: the file store needs crc, version and name; the SQLite store crc or version.
    ASSERT_TRUE(storeProject(*m_store, 7, "P", kContractDataA, 5, {}, 0));
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    EXPECT_EQ(m_store->loadProjInfo(7, name, crc, version), m_store.kind() == StoreKind::SQLite);
    EXPECT_EQ(version, 5u);
}

TEST_P(ProjectStoreContract, EraseAndDeleteAllRemoveEverything) {
    ASSERT_TRUE(storeProject(*m_store, 7, "A", kContractDataA, 1, {8}, crcOf(kContractDataA)));
    ASSERT_TRUE(storeProject(*m_store, 8, "B", kContractDataB, 1, {7}, crcOf(kContractDataB)));
    EXPECT_TRUE(m_store->eraseProj(7));
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    uint32_t oid = 0;
    EXPECT_FALSE(m_store->loadProjInfo(7, name, crc, version));
    EXPECT_FALSE(m_store->dataExists(7));
    EXPECT_FALSE(m_store->loadProjOid("A", oid));
    EXPECT_FALSE(m_store->eraseProj(7)) << "nothing left to erase";
    EXPECT_TRUE(m_store->loadProjInfo(8, name, crc, version)) << "the other project stays";

    m_store->deleteAllData();
    EXPECT_FALSE(m_store->loadProjInfo(8, name, crc, version));
    EXPECT_FALSE(m_store->dataExists(8));
    EXPECT_FALSE(m_store->loadProjOid("B", oid));
}

TEST_P(ProjectStoreContract, ASecondStartKeepsWhatWasStored) {
    ASSERT_TRUE(storeProject(*m_store, 7, "kept", kContractDataA, 2, {3}, crcOf(kContractDataA)));
    m_store.reopen();
    const LoadedProject p = loadStoredProject(*m_store, 7);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.name, "kept");
    EXPECT_TRUE(p.data == kContractDataA);
    EXPECT_EQ(p.depends, oidsOf({3}));
}

TEST_P(ProjectStoreContract, NamesFromOutsideAreStoredAsText) {
    // Names come from the server. Quotes and SQL stay plain text in both stores. Names that the INI grammar
    // of the file store's projects file would read as something else (a section header, a key with "=",
    // white space at an end) are refused there (false, nothing stored); the SQLite store keeps them.
    struct Case {
        const char* name;
        bool fileStoreHoldsIt;
    };
    const Case cases[] = {{"it's", true},   {"x'; DROP TABLE dependency; --", true},
                          {"a b", true},    {"[Names]", false},
                          {"k=v", false},   {" padded", false},
                          {"#note", false}, {"zz", true}};
    const bool sqlite = m_store.kind() == StoreKind::SQLite;
    uint32_t oid = 20;
    for (const Case& c : cases) {
        const bool kept = sqlite || c.fileStoreHoldsIt;
        EXPECT_EQ(storeProject(*m_store, oid, c.name, kContractDataA, 1, {1}, crcOf(kContractDataA)), kept)
            << c.name;
        ++oid;
    }
    m_store.reopen();
    oid = 20;
    for (const Case& c : cases) {
        const bool kept = sqlite || c.fileStoreHoldsIt;
        const LoadedProject p = loadStoredProject(*m_store, oid);
        EXPECT_EQ(p.ok, kept) << c.name;
        uint32_t found = 0;
        EXPECT_EQ(m_store->loadProjOid(c.name, found), kept) << c.name;
        if (kept) {
            EXPECT_EQ(p.name, c.name);
            EXPECT_EQ(found, oid) << c.name;
            EXPECT_EQ(p.depends, oidsOf({1})) << c.name;
        }
        ++oid;
    }
}

// Both stores record a name's new oid and make its record incomplete, so the data is fetched again; the name
// then resolves to the new oid alone.
TEST_P(ProjectStoreContract, UpdateProjOidRecordsTheNameWithAnIncompleteRecord) {
    ASSERT_TRUE(storeProject(*m_store, 7, "P", kContractDataA, 2, {3}, crcOf(kContractDataA)));
    uint32_t oid = 0;
    EXPECT_TRUE(m_store->updateProjOid("Q", 9)) << "a name the store did not know";
    EXPECT_TRUE(m_store->loadProjOid("Q", oid));
    EXPECT_EQ(oid, 9u);
    EXPECT_TRUE(m_store->updateProjOid("P", 8));
    EXPECT_TRUE(m_store->loadProjOid("P", oid));
    EXPECT_EQ(oid, 8u);
    EXPECT_FALSE(m_store->updateProjOid("P", 8)) << "nothing changed";
    EXPECT_TRUE(m_store->updateProjOid("P", 7));
    EXPECT_TRUE(m_store->loadProjOid("P", oid));
    EXPECT_EQ(oid, 7u);
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    OidSet dependencies;
    EXPECT_FALSE(m_store->loadProjInfo(7, name, crc, version, dependencies, false)) << "incomplete";
    EXPECT_EQ(name, "P");
    EXPECT_TRUE(dependencies.empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, ProjectStoreContract, testing::Values(StoreKind::File, StoreKind::SQLite),
                         projecttest::storeKindName);

} // namespace projectstorecontracttest
