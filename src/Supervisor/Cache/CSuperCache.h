// CSuperCache: where entry points and graph definitions fetched for learners could be kept between runs (a
// routing cache store, QX::ASuperCacheStore) and shared with other installations of the local network (the
// peer-group hooks). The class holds no routing data itself. No store and no peer group is attached in the
// running system: every store read then reports that nothing is cached, writes and erases do nothing and the
// peer hooks return at once. Tests attach a store of their own (attachStore).
#pragma once

#include <list>
#include <map>

#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Api/OidSet.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class AConfigFile;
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

    static QX::Mutex sm_mutex;
    static SmartPointer<QX::ASuperCacheStore> sm_cacheImpl;
    static CountedPointer<LocalPeerGroup> sm_localPeerGroup;

private:
    // The attached store, read under the lock (the operations themselves run without it).
    static SmartPointer<QX::ASuperCacheStore> store();
};
