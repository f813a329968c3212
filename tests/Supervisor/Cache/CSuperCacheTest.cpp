/*
 * Pins down CSuperCache as a static front for a store that may or may not be attached. Without
 * one, the tested loads, updates and erases return false and leave their out-parameters as they
 * were; with one, each tested call reaches the store with its arguments and hands back its answer.
 * RecordingStore turns every call into a line of text, so a test compares the whole traffic as one
 * list. The attached store outlives a single call and is shared by the whole process, so each test
 * has to end with Cleanup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Supervisor/Cache/CSuperCache.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Storage/MemStorage.h"

namespace csupercachetest {

OidSet oids(std::initializer_list<unsigned> list) {
    OidSet set;
    set.insert(list.begin(), list.end());
    return set;
}

// Records each call with its arguments and answers `answer`; loads fill their out-parameters.
class RecordingStore : public QX::ASuperCacheStore {
public:
    // The flag belongs to the test and has to outlive the store, because the destructor writes
    // through this pointer when the cache lets the store go.
    explicit RecordingStore(bool* destroyed) : m_destroyed(destroyed) {}
    ~RecordingStore() override { *m_destroyed = true; }

    // Of the payload just its size is recorded: oid 1, crc 2, version 3, four bytes and the set
    // {5, 4} give "updateDef 1 2 3 4 4,5".
    bool updateDef(unsigned oid, unsigned crc, unsigned version, MemStorage& bytes,
                   const OidSet& d) override {
        return note("updateDef " + nums(oid, crc, version) + " " + std::to_string(bytes.m_buffer.size()) +
                    " " + list(d));
    }
    // Each load fills in numbers of its own (11 to 13 here, 21 to 23 in loadDef, then 31 and 41),
    // so a value in the caller's variable tells which load wrote it. With skip set the dependency
    // set stays untouched, which is how a test sees that the flag arrived.
    bool loadDefInfo(unsigned oid, unsigned& crc, unsigned& version, OidSet& d, bool skip) override {
        crc = 11;
        version = 12;
        if (!skip)
            d.insert(13);
        return note("loadDefInfo " + std::to_string(oid) + (skip ? " skip" : ""));
    }
    bool loadDef(unsigned oid, unsigned& crc, unsigned& version, MemStorage& bytes, OidSet& d) override {
        crc = 21;
        version = 22;
        bytes.m_buffer.assign(3, 'x');
        d.insert(23);
        return note("loadDef " + std::to_string(oid));
    }
    bool eraseDef(unsigned oid) override { return note("eraseDef " + std::to_string(oid)); }
    bool updateEp(unsigned oid, unsigned crc, unsigned version, MemStorage&, const OidSet& d) override {
        return note("updateEp " + nums(oid, crc, version) + " " + list(d));
    }
    bool loadEp(unsigned oid, unsigned& crc, unsigned&, MemStorage&, OidSet&) override {
        crc = 31;
        return note("loadEp " + std::to_string(oid));
    }
    bool loadEpInfo(unsigned oid, unsigned&, unsigned& version, OidSet&, bool skip) override {
        version = 41;
        return note("loadEpInfo " + std::to_string(oid) + (skip ? " skip" : ""));
    }
    bool eraseEp(unsigned oid) override { return note("eraseEp " + std::to_string(oid)); }
    bool updateUserEPs(unsigned user, ITime&, ValidatorList&, CurriculumMap&) override {
        return note("updateUserEPs " + std::to_string(user));
    }
    bool loadUserEPs(unsigned user, ITime&, ValidatorList& v, CurriculumMap& c) override {
        // One entry is added to each container, so passing the same containers on to saveUserEPs
        // records the sizes 1 and 1.
        v.emplace_back(1, 2, 3);
        c[5] = oids({6});
        return note("loadUserEPs " + std::to_string(user));
    }
    bool saveUserEPs(unsigned user, const ITime&, const ValidatorList& v, const CurriculumMap& c) override {
        return note("saveUserEPs " + std::to_string(user) + " " + std::to_string(v.size()) + " " +
                    std::to_string(c.size()));
    }
    bool saveUserCurriculum(unsigned user, unsigned first, const ITime&, const CurriculumMap&) override {
        return note("saveUserCurriculum " + std::to_string(user) + " " + std::to_string(first));
    }
    bool eraseUserCurriculum(unsigned user) override {
        return note("eraseUserCurriculum " + std::to_string(user));
    }
    bool getAllCurriculum(OidSet& curricula, OidSet& entryPoints) override {
        curricula.insert(100);
        entryPoints.insert(200);
        return note("getAllCurriculum");
    }
    bool eraseCurriculum(unsigned c) override { return note("eraseCurriculum " + std::to_string(c)); }
    bool loadAvailEP(const IVariant& oid, RawDataValidator& v) override {
        v.set(oid.toInt32(), 0, 0);
        return note("loadAvailEP");
    }
    bool saveAvailEP(const RawDataValidator& v) override {
        return note("saveAvailEP " + std::to_string(v.m_oid));
    }

    std::vector<std::string> calls;
    bool answer = true;

private:
    // The call is listed before the answer is given, so calls answered with false appear in the
    // record too.
    bool note(const std::string& call) {
        calls.push_back(call);
        return answer;
    }
    static std::string nums(unsigned a, unsigned b, unsigned c) {
        return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    }
    // The text is copied into a std::string while the local buffer still exists. Sets print in
    // ascending order, whatever the order of insertion.
    static std::string list(const OidSet& s) {
        QXString<char> text;
        return std::string(s.fmtList(text, ','));
    }
    bool* m_destroyed;
};

class SuperCache : public ::testing::Test {
protected:
    void TearDown() override { CSuperCache::Cleanup(); }
};

TEST_F(SuperCache, NothingAttachedMeansNothingCached) {
    CapturedLog log;
    MemoryConfigFile config;
    // Init accepts a configuration whose single entry has nothing to do with a store, and still
    // leaves nothing attached.
    config.insert("AppConfig", "Anything", IVariant(QXString<char>("1")));
    EXPECT_TRUE(CSuperCache::Init(config));

    // The out-parameters start with recognisable content, so that a failing load which cleared
    // them or wrote zeros would be caught.
    unsigned crc = 7, version = 8;
    OidSet deps = oids({9});
    MemStorage bytes(ByteString(2, 'b'), false);
    EXPECT_FALSE(CSuperCache::loadEp(1, crc, version, bytes, deps));
    EXPECT_FALSE(CSuperCache::loadEpInfo(1, crc, version, deps, false));
    EXPECT_FALSE(CSuperCache::loadDef(1, crc, version, bytes, deps));
    EXPECT_FALSE(CSuperCache::loadDefInfo(1, crc, version, deps, false));
    EXPECT_EQ(crc, 7u);
    EXPECT_EQ(version, 8u);
    EXPECT_EQ(deps, oids({9}));
    EXPECT_EQ(bytes.m_buffer, ByteString(2, 'b'));
    ITime stamp = ITime::null;
    CSuperCache::ValidatorList validators(1);
    CSuperCache::CurriculumMap curricula;
    curricula[1] = oids({2});
    EXPECT_FALSE(CSuperCache::loadUserEPs(3, stamp, validators, curricula));
    EXPECT_EQ(validators.size(), 1u);
    EXPECT_EQ(curricula.size(), 1u);
    OidSet all = oids({4}), entries = oids({5});
    EXPECT_FALSE(CSuperCache::getAllCurriculum(all, entries));
    EXPECT_EQ(all, oids({4}));
    EXPECT_EQ(entries, oids({5}));
    EXPECT_FALSE(CSuperCache::updateDef(1, 2, 3, bytes, deps));
    EXPECT_FALSE(CSuperCache::updateEp(1, 2, 3, bytes, deps));
    EXPECT_FALSE(CSuperCache::eraseDef(1));
    EXPECT_FALSE(CSuperCache::eraseEp(1));
    EXPECT_FALSE(CSuperCache::saveUserEPs(1, stamp, validators, curricula));
    EXPECT_FALSE(CSuperCache::eraseUserCurriculum(1));
    EXPECT_FALSE(CSuperCache::eraseCurriculum(1));
    // The group calls are not checked one by one; the empty log at the end is what shows that they
    // pass quietly without a store.
    CSuperCache::getLatestDefFromGroup(1);
    CSuperCache::informGroupOfNewDef(1, 2, 3, deps);
    CSuperCache::getEntryPointsFromGroup(validators);
    CSuperCache::informGroupOfNewEntryPoint(1, 2, 3, bytes, deps);
    CSuperCache::getLatestUserEPsFromGroup(1);
    CSuperCache::informGroupOfNewUserEPs(1, stamp, validators, curricula);
    CSuperCache::Cleanup();
    // The streamed message is evaluated just when the check fails, so front() is not reached with
    // an empty log.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(SuperCache, AnAttachedStoreGetsEveryCallUnchangedUntilCleanup) {
    bool destroyed = false;
    // The raw pointer is for looking into the store; ownership goes to the smart pointer, so it
    // must not be used after Cleanup.
    auto* store = new RecordingStore(&destroyed);
    CSuperCache::attachStore(SmartPointer<QX::ASuperCacheStore>(store));

    unsigned crc = 0, version = 0;
    OidSet deps;
    MemStorage bytes(ByteString(4, 'a'), false);
    EXPECT_TRUE(CSuperCache::updateDef(1, 2, 3, bytes, oids({5, 4})));
    EXPECT_TRUE(CSuperCache::loadDefInfo(6, crc, version, deps, true));
    EXPECT_EQ(crc, 11u);
    EXPECT_EQ(version, 12u);
    EXPECT_TRUE(deps.empty());
    EXPECT_TRUE(CSuperCache::loadDef(7, crc, version, bytes, deps));
    EXPECT_EQ(bytes.m_buffer, ByteString(3, 'x'));
    EXPECT_EQ(deps, oids({23}));
    EXPECT_TRUE(CSuperCache::updateEp(8, 9, 10, bytes, oids({1})));
    EXPECT_TRUE(CSuperCache::loadEp(11, crc, version, bytes, deps));
    EXPECT_EQ(crc, 31u);
    EXPECT_TRUE(CSuperCache::loadEpInfo(12, crc, version, deps, false));
    EXPECT_EQ(version, 41u);
    ITime stamp = ITime::null;
    CSuperCache::ValidatorList validators;
    CSuperCache::CurriculumMap curricula;
    EXPECT_TRUE(CSuperCache::loadUserEPs(13, stamp, validators, curricula));
    EXPECT_EQ(validators.front(), RawDataValidator(1, 2, 3));
    EXPECT_EQ(curricula[5], oids({6}));
    EXPECT_TRUE(CSuperCache::saveUserEPs(14, stamp, validators, curricula));
    OidSet all, entries;
    EXPECT_TRUE(CSuperCache::getAllCurriculum(all, entries));
    EXPECT_EQ(all, oids({100}));
    EXPECT_EQ(entries, oids({200}));
    // Switched after nine calls that answered true, so the four erases below show that false gets
    // through as well.
    store->answer = false;
    EXPECT_FALSE(CSuperCache::eraseDef(15)) << "the store's answer is passed on";
    EXPECT_FALSE(CSuperCache::eraseEp(16));
    EXPECT_FALSE(CSuperCache::eraseUserCurriculum(17));
    EXPECT_FALSE(CSuperCache::eraseCurriculum(18));
    // Comparing the full list also catches a call that is forwarded twice, dropped or moved. It
    // has to happen before Cleanup destroys the store.
    EXPECT_EQ(store->calls,
              (std::vector<std::string>{"updateDef 1 2 3 4 4,5", "loadDefInfo 6 skip", "loadDef 7",
                                        "updateEp 8 9 10 1", "loadEp 11", "loadEpInfo 12", "loadUserEPs 13",
                                        "saveUserEPs 14 1 1", "getAllCurriculum", "eraseDef 15", "eraseEp 16",
                                        "eraseUserCurriculum 17", "eraseCurriculum 18"}));

    CSuperCache::Cleanup();
    EXPECT_TRUE(destroyed) << "cleanup releases the store";
    // The same load answered true above; with the store gone the cache is back in its unattached
    // state.
    EXPECT_FALSE(CSuperCache::loadEp(11, crc, version, bytes, deps));
}

} // namespace csupercachetest
