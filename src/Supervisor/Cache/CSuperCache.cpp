#include "Supervisor/Cache/CSuperCache.h"

#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

QX::Mutex CSuperCache::sm_mutex;
SmartPointer<QX::ASuperCacheStore> CSuperCache::sm_cacheImpl;
CountedPointer<LocalPeerGroup> CSuperCache::sm_localPeerGroup;

bool CSuperCache::Init(const AConfigFile&) {
    QX::MutexLock hold(sm_mutex);
    return true;
}

void CSuperCache::Cleanup() {
    try {
        QX::MutexLock hold(sm_mutex);
        sm_localPeerGroup = nullptr;
        sm_cacheImpl = SmartPointer<QX::ASuperCacheStore>();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Supervisor", "CSuperCache", "Cleanup", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kCritical, "Supervisor", "CSuperCache", "Cleanup", "Caught unknown exception!");
    }
}

void CSuperCache::attachStore(const SmartPointer<QX::ASuperCacheStore>& store) {
    QX::MutexLock hold(sm_mutex);
    sm_cacheImpl = store;
}

SmartPointer<QX::ASuperCacheStore> CSuperCache::store() {
    QX::MutexLock hold(sm_mutex);
    return sm_cacheImpl;
}

bool CSuperCache::updateDef(unsigned int oid, unsigned int crc, unsigned int version, MemStorage& bytes,
                            const OidSet& dependents) {
    auto s = store();
    return s && s->updateDef(oid, crc, version, bytes, dependents);
}

bool CSuperCache::loadDefInfo(unsigned int oid, unsigned int& crc, unsigned int& version, OidSet& dependents,
                              bool skipDependents) {
    auto s = store();
    return s && s->loadDefInfo(oid, crc, version, dependents, skipDependents);
}

bool CSuperCache::loadDef(unsigned int oid, unsigned int& crc, unsigned int& version, MemStorage& bytes,
                          OidSet& dependents) {
    auto s = store();
    return s && s->loadDef(oid, crc, version, bytes, dependents);
}

bool CSuperCache::eraseDef(unsigned int oid) {
    auto s = store();
    return s && s->eraseDef(oid);
}

bool CSuperCache::updateEp(unsigned int oid, unsigned int crc, unsigned int version, MemStorage& bytes,
                           const OidSet& dependents) {
    auto s = store();
    return s && s->updateEp(oid, crc, version, bytes, dependents);
}

bool CSuperCache::loadEp(unsigned int oid, unsigned int& crc, unsigned int& version, MemStorage& bytes,
                         OidSet& dependents) {
    auto s = store();
    return s && s->loadEp(oid, crc, version, bytes, dependents);
}

bool CSuperCache::loadEpInfo(unsigned int oid, unsigned int& crc, unsigned int& version, OidSet& dependents,
                             bool skipDependents) {
    auto s = store();
    return s && s->loadEpInfo(oid, crc, version, dependents, skipDependents);
}

bool CSuperCache::eraseEp(unsigned int oid) {
    auto s = store();
    return s && s->eraseEp(oid);
}

bool CSuperCache::updateUserEPs(unsigned int user, ITime& stamp, ValidatorList& validators,
                                CurriculumMap& curricula) {
    auto s = store();
    return s && s->updateUserEPs(user, stamp, validators, curricula);
}

bool CSuperCache::loadUserEPs(unsigned int user, ITime& stamp, ValidatorList& validators,
                              CurriculumMap& curricula) {
    auto s = store();
    return s && s->loadUserEPs(user, stamp, validators, curricula);
}

bool CSuperCache::saveUserEPs(unsigned int user, const ITime& stamp, const ValidatorList& validators,
                              const CurriculumMap& curricula) {
    auto s = store();
    return s && s->saveUserEPs(user, stamp, validators, curricula);
}

bool CSuperCache::saveUserCurriculum(unsigned int user, unsigned int firstEntryPoint, const ITime& stamp,
                                     const CurriculumMap& curricula) {
    auto s = store();
    return s && s->saveUserCurriculum(user, firstEntryPoint, stamp, curricula);
}

bool CSuperCache::eraseUserCurriculum(unsigned int user) {
    auto s = store();
    return s && s->eraseUserCurriculum(user);
}

bool CSuperCache::getAllCurriculum(OidSet& curricula, OidSet& entryPoints) {
    auto s = store();
    return s && s->getAllCurriculum(curricula, entryPoints);
}

bool CSuperCache::eraseCurriculum(unsigned int curriculum) {
    auto s = store();
    return s && s->eraseCurriculum(curriculum);
}

bool CSuperCache::loadAvailEP(const IVariant& oid, RawDataValidator& validator) {
    auto s = store();
    return s && s->loadAvailEP(oid, validator);
}

bool CSuperCache::saveAvailEP(const RawDataValidator& validator) {
    auto s = store();
    return s && s->saveAvailEP(validator);
}

// The peer hooks. No peer group is attached in this system, and the group protocol for routing data is not
// part of it: each hook returns at once.
void CSuperCache::getLatestDefFromGroup(unsigned int) {}

void CSuperCache::informGroupOfNewDef(unsigned int, unsigned int, unsigned int, const OidSet&) {}

void CSuperCache::getEntryPointsFromGroup(const ValidatorList&) {}

void CSuperCache::informGroupOfNewEntryPoint(unsigned int, unsigned int, unsigned int, MemStorage&,
                                             const OidSet&) {}

void CSuperCache::getLatestUserEPsFromGroup(unsigned int) {}

void CSuperCache::informGroupOfNewUserEPs(unsigned int, const ITime&, const ValidatorList&,
                                          const CurriculumMap&) {}
