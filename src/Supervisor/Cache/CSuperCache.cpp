/*
 * Fronts the disk store of routing data and loads graph definitions on demand. The cache methods
 * fetch the attached store under sm_mutex and forward to it; with no store they answer false.
 * LoadDeferred joins the parts: in pack-file mode it downloads and decodes a named asset,
 * otherwise it asks the server with the cached checksum and version, stores a newer copy and falls
 * back to the cached one. Two locks divide the work: sm_mutex guards the static pointers, and
 * s_superCacheClientMutex gives threads turns on a shared client during network calls.
 */
#include "Supervisor/Cache/CSuperCache.h"

#include <memory>
#include <optional>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Client/IResSuper.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/PackReference.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

// Has to allow relocking by the thread that holds it: LoadDeferred keeps it while calling
// loadDefInfo, whose store() call locks it again.
QX::Mutex CSuperCache::sm_mutex;
SmartPointer<QX::ASuperCacheStore> CSuperCache::sm_cacheImpl;
CountedPointer<LocalPeerGroup> CSuperCache::sm_localPeerGroup;

namespace {

// Not owned; null means that each request builds its own client.
ISupervisor* s_superCacheClient = nullptr;
// A client handed in with useSupervisorClient is one connection: loads on several threads take turns with it.
QX::Mutex s_superCacheClientMutex;

} // namespace

bool CSuperCache::checksumMatches(const ByteString& bytes, unsigned int crc) {
    // Zero stands for no checksum given, so the bytes are accepted without one.
    if (crc == 0)
        return true;
    Crc32Storage sum(false);
    if (!bytes.empty())
        sum.Write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return sum.crc32() == crc;
}

bool CSuperCache::Init(const AConfigFile&) {
    QX::MutexLock hold(sm_mutex);
    return true;
}

// Both pointers are dropped under the lock, after which the forwarding methods find no store and
// answer false. Exceptions are logged and go no further, so the caller's shutdown continues.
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

// Hands out a copy, so the caller works on one store throughout even when attachStore or Cleanup
// changes the member meanwhile, and slow store work need not hold sm_mutex.
SmartPointer<QX::ASuperCacheStore> CSuperCache::store() {
    QX::MutexLock hold(sm_mutex);
    return sm_cacheImpl;
}

bool CSuperCache::updateDef(unsigned int oid, unsigned int crc, unsigned int version, MemStorage& bytes,
                            const OidSet& dependents) {
    auto s = store();
    // A missing store looks to the caller like a failed operation: false, with output arguments
    // untouched. The forwarding methods below follow the same pattern.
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

// Takes no separate oid, so the validator itself is all the store has to identify the entry.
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

// Runs the callback on the shared client when one is set, otherwise on a client that lives for
// this call only. The reference must not be kept after the callback returns. Its result is passed
// through.
bool CSuperCache::askSupervisor(const std::function<bool(ISupervisor&)>& call) {
    ISupervisor* client;
    {
        QX::MutexLock hold(sm_mutex);
        // Only the pointer is read under sm_mutex; holding it during the call would make cache
        // users wait for the network.
        client = s_superCacheClient;
    }
    if (!client) {
        ISupervisor owned;
        return call(owned);
    }
    QX::MutexLock turn(s_superCacheClientMutex);
    return call(*client);
}

// The client has to outlive requests already under way, since they copied the pointer and go on
// using it after the lock is released. Null returns to one client per request.
void CSuperCache::useSupervisorClient(ISupervisor* client) {
    QX::MutexLock hold(sm_mutex);
    s_superCacheClient = client;
}

bool CSuperCache::LoadDeferred(unsigned int userId, unsigned int oid,
                               CountedPointer<IActivityGraphDefinition>& definition, bool decode) {
    OidSet dependents;
    return LoadDeferred(userId, oid, definition, dependents, decode);
}

// Gets one graph definition by oid and, where asked, decodes it into `definition` for the user.
// The server is tried first, with the local copy as the answer when it is unchanged, unreachable
// or sends bytes that fail the checksum. True with `decode` off means only that the bytes were
// obtained; `definition` is then left alone outside pack-file mode.
bool CSuperCache::LoadDeferred(unsigned int userId, unsigned int oid,
                               CountedPointer<IActivityGraphDefinition>& definition, OidSet& dependents,
                               bool decode) {
    ISupervisor* client;
    {
        QX::MutexLock hold(sm_mutex);
        client = s_superCacheClient;
    }
    if (oid == 0xFFFFFFFF)
        return false;

    if (NetApp::sm_usePackFiles) {
        QXString<char> name;
        // Oid 1234 becomes "Deferred1234". The cast prints ids above 2147483647 as negative, so
        // 4294967294 becomes "Deferred-2".
        name.sprintf(32, "Deferred%d", static_cast<int>(oid));
        PackDownloadWork work;
        if (!AssetStoreMgr::QueueRoutingWork(0, std::vector<QXString<char>>{name}, false, work)) {
            QX_LOG(AppLog::kError, "Download", "CSuperCache", "LoadDeferred",
                   "Could not fetch routing deferred node: " << name);
            return false;
        }
        // Waiting comes before the fetch by name, which needs the download to have finished.
        if (!AssetStoreMgr::WaitForDownloadWork(work)) {
            QX_LOG(AppLog::kError, "Download", "CSuperCache", "LoadDeferred",
                   "Errors detected while fetching routing deferred node: " << name);
            return false;
        }
        ByteString bytes;
        if (!AssetStoreMgr::FetchRegisteredRouting(name, false, bytes))
            return false;
        MemStorage reading(bytes, false);
        // Pack-file mode ends here: it decodes whatever `decode` says and leaves `dependents` and
        // the disk store alone.
        IAGStreamStorage::uncompress(reading, definition, userId);
        return true;
    }

    MemStorage bytes(true);
    unsigned int crc = 0;
    unsigned int version = 0;
    const QXString<char> oidText = IVariant(oid).toString();
    getLatestDefFromGroup(oid);
    {
        QX::MutexLock hold(sm_mutex);
        OidSet ignored;
        // Only checksum and version are wanted here, to tell the server what is held locally, so
        // the dependents are skipped. A failed read may have changed them, so both return to zero
        // and the entry is erased.
        if (!loadDefInfo(oid, crc, version, ignored, true)) {
            eraseDef(oid);
            crc = 0;
            version = 0;
            dependents.clear();
        }
    }
    bool delivered = false;
    if (NetApp::ready()) {
        try {
            QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadDeferred",
                   "Checking status of graph definition " << oidText << " from the network.");
            std::unique_ptr<ISupervisor> owned;
            std::optional<QX::MutexLock> sharedClient;
            if (client) {
                // Held through the optional until the try block ends, so the request, the checksum
                // test and the store update are one turn.
                sharedClient.emplace(s_superCacheClientMutex);
            } else {
                owned = std::make_unique<ISupervisor>();
                client = owned.get();
            }
            // The answer goes to copies first: a copy that fails its check leaves the cached values.
            MemStorage fetched(true);
            // In and out: they carry the cached values to the server and come back with those of
            // its copy.
            unsigned int fetchedCrc = crc;
            unsigned int fetchedVersion = version;
            bool upToDate = false;
            OidSet fetchedDependents;
            const bool answered = client->getAGDefinition(oid, fetched, fetchedCrc, fetchedVersion, upToDate,
                                                          fetchedDependents);
            // `delivered` stays false here, so the cached bytes are read further down.
            if (answered && upToDate) {
                QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadDeferred",
                       "Finished checking status of graph definition "
                           << oidText << " from the network. Local copy is up to date.");
            } else if (answered && checksumMatches(fetched.m_buffer, fetchedCrc)) {
                QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadDeferred",
                       "Loaded graph definition " << oidText << " from the network.");
                bytes.assume(fetched.m_buffer, false);
                crc = fetchedCrc;
                version = fetchedVersion;
                dependents.swap(fetchedDependents);
                delivered = true;
                // The result is ignored: the definition is in memory, so a failed or absent store
                // does not fail the load.
                updateDef(oid, crc, version, bytes, dependents);
                informGroupOfNewDef(oid, crc, version, dependents);
            } else {
                if (answered)
                    QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "LoadDeferred",
                           "Graph definition " << oidText
                                               << " arrived with a checksum that does not match it.");
                QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadDeferred",
                       "Could not load graph definition " << oidText << " from the network.");
            }
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "LoadDeferred", "Caught " << e);
        }
    }
    // After a delivery the short circuit keeps loadDef from replacing the fetched bytes. Otherwise
    // the cached copy is the last source, and an entry that cannot be read is erased.
    if (!delivered && !loadDef(oid, crc, version, bytes, dependents)) {
        eraseDef(oid);
        return false;
    }
    if (decode) {
        try {
            QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadDeferred",
                   "Attempting to load graph definition " << oidText << " from the disk cache.");
            MemStorage reading(bytes.m_buffer, false);
            IAGStreamStorage::uncompress(reading, definition, userId);
            QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadDeferred",
                   "Loaded graph definition " << oidText << " from the disk cache.");
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "LoadDeferred",
                   "While reading " << oidText << " from disk cache, Caught " << e);
            // Erased so that the next call finds no entry, sends zeros for checksum and version,
            // and is not told that this undecodable copy is up to date.
            eraseDef(oid);
            return false;
        } catch (...) {
            QX_LOG(AppLog::kError, "Supervisor", "CSuperCache", "LoadDeferred",
                   "While reading " << oidText << " from disk cache, Caught unknown exception.");
            eraseDef(oid);
            return false;
        }
    }
    return true;
}
