// CSuperCache: where entry points and graph definitions fetched for learners could be kept between runs (a
// routing cache store, QX::ASuperCacheStore) and shared with other installations of the local network (the
// peer-group hooks). The class holds no routing data itself. No store and no peer group is attached in the
// running system: every store read then reports that nothing is cached, writes and erases do nothing and the
// peer hooks return at once. Tests attach a store of their own (attachStore).
#pragma once

#include <functional>
#include <list>
#include <map>

#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Api/OidSet.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class AConfigFile;
class IActivityGraphDefinition;
class ISupervisor;
class LocalPeerGroup;
class MemStorage;

namespace QX {

// A routing cache store. It guards its own data: callers come from several threads, some holding
// CSuperCache::sm_mutex and some not. A read that reports false leaves its out-parameters untouched.
class ASuperCacheStore : public SmartBody {
public:
    using ValidatorList = std::list<RawDataValidator>;
    using CurriculumMap = std::map<unsigned int, OidSet>;

    ~ASuperCacheStore() override = default;

    virtual bool updateDef(unsigned int oid, unsigned int crc, unsigned int version, MemStorage& bytes,
                           const OidSet& dependents) = 0;
    virtual bool loadDefInfo(unsigned int oid, unsigned int& crc, unsigned int& version, OidSet& dependents,
                             bool skipDependents) = 0;
    virtual bool loadDef(unsigned int oid, unsigned int& crc, unsigned int& version, MemStorage& bytes,
                         OidSet& dependents) = 0;
    virtual bool eraseDef(unsigned int oid) = 0;
    virtual bool updateEp(unsigned int oid, unsigned int crc, unsigned int version, MemStorage& bytes,
                          const OidSet& dependents) = 0;
    virtual bool loadEp(unsigned int oid, unsigned int& crc, unsigned int& version, MemStorage& bytes,
                        OidSet& dependents) = 0;
    virtual bool loadEpInfo(unsigned int oid, unsigned int& crc, unsigned int& version, OidSet& dependents,
                            bool skipDependents) = 0;
    virtual bool eraseEp(unsigned int oid) = 0;
    virtual bool updateUserEPs(unsigned int user, ITime& stamp, ValidatorList& validators,
                               CurriculumMap& curricula) = 0;
    virtual bool loadUserEPs(unsigned int user, ITime& stamp, ValidatorList& validators,
                             CurriculumMap& curricula) = 0;
    virtual bool saveUserEPs(unsigned int user, const ITime& stamp, const ValidatorList& validators,
                             const CurriculumMap& curricula) = 0;
    virtual bool saveUserCurriculum(unsigned int user, unsigned int firstEntryPoint, const ITime& stamp,
                                    const CurriculumMap& curricula) = 0;
    virtual bool eraseUserCurriculum(unsigned int user) = 0;
    virtual bool getAllCurriculum(OidSet& curricula, OidSet& entryPoints) = 0;
    virtual bool eraseCurriculum(unsigned int curriculum) = 0;
    virtual bool loadAvailEP(const IVariant& oid, RawDataValidator& validator) = 0;
    virtual bool saveAvailEP(const RawDataValidator& validator) = 0;
};

} // namespace QX

class CSuperCache {
public:
    using ValidatorList = QX::ASuperCacheStore::ValidatorList;
    using CurriculumMap = QX::ASuperCacheStore::CurriculumMap;

    // What LoadEntryPoints and GetEntryPointsForUser report. 3 is never produced.
    enum LoadStatus : unsigned int {
        Failed = 0,
        NetOK = 1,
        CacheOK = 2,
        NoSubscription = 4,
        Loaded = 5,
        NoCache = 6,
    };

    CSuperCache() = delete;

    // Takes nothing from the configuration; true.
    static bool Init(const AConfigFile& config);
    // Releases the peer group and the store; failures are logged, never passed on.
    static void Cleanup();
    // Attaches a store (null detaches). Nothing in the running system attaches one.
    static void attachStore(const SmartPointer<QX::ASuperCacheStore>& store);

    // The store operations: forwarded unchanged to the attached store; without one, false or nothing.
    static bool updateDef(unsigned int oid, unsigned int crc, unsigned int version, MemStorage& bytes,
                          const OidSet& dependents);
    static bool loadDefInfo(unsigned int oid, unsigned int& crc, unsigned int& version, OidSet& dependents,
                            bool skipDependents);
    static bool loadDef(unsigned int oid, unsigned int& crc, unsigned int& version, MemStorage& bytes,
                        OidSet& dependents);
    static bool eraseDef(unsigned int oid);
    static bool updateEp(unsigned int oid, unsigned int crc, unsigned int version, MemStorage& bytes,
                         const OidSet& dependents);
    static bool loadEp(unsigned int oid, unsigned int& crc, unsigned int& version, MemStorage& bytes,
                       OidSet& dependents);
    static bool loadEpInfo(unsigned int oid, unsigned int& crc, unsigned int& version, OidSet& dependents,
                           bool skipDependents);
    static bool eraseEp(unsigned int oid);
    static bool updateUserEPs(unsigned int user, ITime& stamp, ValidatorList& validators,
                              CurriculumMap& curricula);
    static bool loadUserEPs(unsigned int user, ITime& stamp, ValidatorList& validators,
                            CurriculumMap& curricula);
    static bool saveUserEPs(unsigned int user, const ITime& stamp, const ValidatorList& validators,
                            const CurriculumMap& curricula);
    static bool saveUserCurriculum(unsigned int user, unsigned int firstEntryPoint, const ITime& stamp,
                                   const CurriculumMap& curricula);
    static bool eraseUserCurriculum(unsigned int user);
    static bool getAllCurriculum(OidSet& curricula, OidSet& entryPoints);
    static bool eraseCurriculum(unsigned int curriculum);
    static bool loadAvailEP(const IVariant& oid, RawDataValidator& validator);
    static bool saveAvailEP(const RawDataValidator& validator);

    // The peer hooks: each returns at once while no peer group is attached (always, in this system).
    static void getLatestDefFromGroup(unsigned int oid);
    static void informGroupOfNewDef(unsigned int oid, unsigned int crc, unsigned int version,
                                    const OidSet& dependents);
    static void getEntryPointsFromGroup(const ValidatorList& stale);
    static void informGroupOfNewEntryPoint(unsigned int oid, unsigned int crc, unsigned int version,
                                           MemStorage& bytes, const OidSet& dependents);
    static void getLatestUserEPsFromGroup(unsigned int user);
    static void informGroupOfNewUserEPs(unsigned int user, const ITime& stamp,
                                        const ValidatorList& validators, const CurriculumMap& curricula);

    // Fetches the deferred graph definition `oid` and, when `decode`, decodes it into `definition` (filling a
    // definition the pointer holds) with the user id `userId`. Pack mode (NetApp::sm_usePackFiles): the
    // routing file "Deferred%d" delivered by the pack store. Server mode: the server's Supervisor interface,
    // asked with the validator of the cached copy; a copy the server sends counts only when its crc is 0 or
    // the CRC-32 of its bytes. `dependents` receives the dependents reported (server mode). False when the
    // bytes were not obtained or did not decode; an oid of 0xFFFFFFFF asks nothing and gives false.
    static bool LoadDeferred(unsigned int userId, unsigned int oid,
                             CountedPointer<IActivityGraphDefinition>& definition, OidSet& dependents,
                             bool decode);
    static bool LoadDeferred(unsigned int userId, unsigned int oid,
                             CountedPointer<IActivityGraphDefinition>& definition, bool decode);
    // Appends the learner's entry points (each the compressed stream of one start node) to `out`. Server
    // mode: the server's validators, stale entry points fetched, the rest from the store. Pack mode: the
    // start nodes' names (from the server, else the login cache) name routing files fetched from packs.
    static unsigned int LoadEntryPoints(unsigned int userOid, std::list<KeyedRawData>& out);
    // Fills `eps` with the learner's entry-point validators: NetOK, CacheOK, NoSubscription, NoCache or
    // Failed (user 0xFFFFFFFF, nothing asked).
    static unsigned int GetEntryPointsForUser(unsigned int userOid, ValidatorList& eps);
    // The bytes of `eps`: stale ones from the server, the rest from the store. True when every one arrived
    // with bytes.
    static bool GetEntryPointsFromNetThenCache(const ValidatorList& eps, std::list<KeyedRawData>& out);
    // Appends every validator whose cached copy is not up to date; true when any was appended.
    static bool GetEntryPointsOutOfDate(const ValidatorList& eps, ValidatorList& outOfDate);
    // Asks the server for the start points of `eps`; false for an empty list. An item whose checksum is
    // neither 0 nor the CRC-32 of its bytes comes back without bytes (not delivered).
    static bool GetEntryPointsFromNet(const ValidatorList& eps, std::list<KeyedRawData>& out);
    // Appends the cached copies of `eps`; true when all were accepted. Copies not accepted are erased.
    static bool GetEntryPointsFromCache(const ValidatorList& eps, std::list<KeyedRawData>& out);
    static bool GetEntryPointFromCache(const RawDataValidator& wanted, KeyedRawData& item);
    // The entry points of every curriculum the store knows, as the server lists them, with the cached
    // validators; curricula the server no longer knows are erased from the store.
    static bool GetAllCurriculum(ValidatorList& eps);
    static bool LoadAllEntryPoints(std::list<KeyedRawData>& out);

    // The client LoadDeferred asks in server mode (not owned; null: a new ISupervisor for each request).
    static void useSupervisorClient(ISupervisor* client);

    static QX::Mutex sm_mutex;
    static SmartPointer<QX::ASuperCacheStore> sm_cacheImpl;
    static CountedPointer<LocalPeerGroup> sm_localPeerGroup;

private:
    // A copy from the server counts only when its checksum is 0 (none sent) or the CRC-32 of its bytes.
    static bool checksumMatches(const ByteString& bytes, unsigned int crc);
    // Runs `call` with the client handed in (taking turns with other users of it) or a new ISupervisor.
    static bool askSupervisor(const std::function<bool(ISupervisor&)>& call);
    // The attached store, read under the lock (the operations themselves run without it).
    static SmartPointer<QX::ASuperCacheStore> store();
};
