// CSuperCache: finding a learner's entry points (the start nodes of the curricula the learner is subscribed
// to), from the server and the routing cache store, or from routing files in packs.
#include <set>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Res/Client/IResSuper.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/PackReference.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Model/AGNode.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

// A cached copy is up to date for the server's validator: same crc, a version at least as high.
bool entryPointUpToDate(unsigned int crc, unsigned int version, const RawDataValidator& server) {
    // The crc must be equal, and 0 is no wildcard here. With a server validator of crc 0x1A and
    // version 5, a cached 0x1A/7 is up to date, while 0x1A/4 and 0x1B/9 are both stale.
    return crc == server.m_crc && version >= server.m_version;
}

// Cached values are accepted for a requested validator; a requested 0 matches anything.
bool entryPointAccepted(unsigned int crc, unsigned int version, const RawDataValidator& wanted) {
    // Each of the two values is checked on its own: wanted crc 0 with version 3 takes any crc but
    // only version 3. A version that is asked for must be met exactly, whereas the test above
    // takes a higher one too.
    return (crc == wanted.m_crc || wanted.m_crc == 0) &&
           (version == wanted.m_version || wanted.m_version == 0);
}

QXString<char> entryPointHex(unsigned int value) {
    QXString<char> text;
    text.sprintf(16, "0x%x", value);
    return text;
}

} // namespace

// The two modes share only the result codes. NetOK and CacheOK are steps on the way and never
// leave this method. `out` may hold some entry points even when Failed or NoCache is returned,
// because the helpers append what they did find.
unsigned int CSuperCache::LoadEntryPoints(unsigned int userOid, std::list<KeyedRawData>& out) {
    QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadEntryPoints", "Entering LoadEntryPoints.");
    if (!NetApp::sm_usePackFiles) {
        ValidatorList eps;
        unsigned int status = GetEntryPointsForUser(userOid, eps);
        // A NetOK list may need downloads, so it goes through the net-then-cache path. A CacheOK
        // list was read because the server failed, so only the store is asked. NoSubscription,
        // NoCache and Failed pass through unchanged.
        if (status == NetOK)
            status = GetEntryPointsFromNetThenCache(eps, out) ? Loaded : Failed;
        else if (status == CacheOK)
            status = GetEntryPointsFromCache(eps, out) ? Loaded : NoCache;
        QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadEntryPoints", "Leaving LoadEntryPoints.");
        return status;
    }

    std::vector<QXString<char>> names;
    ValidatorList eps;
    // Tells a server that answered from names taken out of the login cache. Only an answer allows
    // the start nodes to be fetched, the cached names to be renewed and the pack store to go
    // online.
    bool fromServer = false;
    try {
        QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadEntryPoints",
               "Calling ISupervisor::getUserEntryPoints.");
        ITime stamp = ITime::null;
        CurriculumMap curricula;
        // The returned bool is not looked at: when the call comes back without an exception, an
        // empty `eps` is what stands for no subscription.
        askSupervisor(
            [&](ISupervisor& client) { return client.getUserEntryPoints(userOid, eps, stamp, curricula); });
        fromServer = true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Supervisor", "CSuperCache", "LoadEntryPoints", "Caught " << e);
        // An IException is taken as the server being out of reach, and the names kept by an
        // earlier successful run replace its answer. Without such names there is nothing to look
        // up in the packs.
        if (!IAdmin::LoadCachedStartingPoints(userOid, names))
            return Failed;
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "CSuperCache", "LoadEntryPoints", "Caught unknown exception.");
        return Failed;
    }
    if (fromServer) {
        if (eps.empty())
            return NoSubscription;
        std::vector<unsigned int> oids;
        for (const RawDataValidator& v : eps)
            oids.push_back(v.m_oid);
        std::list<KeyedRawData> starts;
        // This request and the decoding below are outside the try block, so an exception raised
        // here reaches the caller and does not lead to the login cache.
        if (!askSupervisor([&](ISupervisor& client) { return client.getStartPoints(oids, starts); }))
            return Failed;
        for (KeyedRawData& item : starts) {
            // A damaged item is skipped, so its name is missing both from the routing files asked
            // for below and from the names saved for the next offline start.
            if (!checksumMatches(item.m_data.m_buffer, item.m_validator.m_crc)) {
                QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "LoadEntryPoints",
                       "Entry point " << item.m_validator.m_oid
                                      << " arrived with a checksum that does not match it.");
                continue;
            }
            // The server's bytes are inflated and decoded only to learn the start node's name.
            // What goes into `out` is the content of the routing file of that name, not these
            // bytes.
            MemStorage reading(item.m_data.m_buffer, false);
            GzipStorage inflating(reading, 6);
            CountedPointer<AGNode> start;
            IAGStreamStorage::streamOut(inflating, start);
            if (!start)
                throw IException(IException::Code(9218), "An entry point holds no start node");
            names.push_back(start->name());
        }
        // Saved before the test routing is added below, so that name never enters the login cache.
        // This list is what the IException branch above reads when the server cannot be asked.
        IAdmin::UpdateCachedStartingPoints(userOid, names);
    }
    if (NetApp::sm_loadSdfRouting)
        names.push_back("SDF_Test_Routing");
    // A program that started without the server keeps its pack store offline; the server answering again,
    // the store goes online (its manifest fetched anew), so that a routing file missing or damaged here is
    // fetched rather than the learner refused until the program restarts.
    if (fromServer && !AssetStoreMgr::IsPackStoreOnline()) {
        QX_LOG(AppLog::kNote, "Supervisor", "CSuperCache", "LoadEntryPoints",
               "The server answers again: the pack store goes online.");
        // The online state is asked again after the initialisation, since success of the call
        // alone is not taken as proof. Staying offline is only logged, and the routing files are
        // still looked for.
        if (!AssetStoreMgr::InitPackStore() || !AssetStoreMgr::IsPackStoreOnline())
            QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "LoadEntryPoints",
                   "The pack store stays offline.");
    }

    PackDownloadWork work;
    // The work has to be queued and waited for before the fetch loop below, which expects the
    // downloads to be over. If queuing fails, the wait is not started.
    if (!AssetStoreMgr::QueueRoutingWork(0, names, true, work) || !AssetStoreMgr::WaitForDownloadWork(work))
        return Failed;
    std::set<QXString<char>> missing;
    size_t delivered = 0;
    for (const QXString<char>& name : names) {
        ByteString bytes;
        if (AssetStoreMgr::FetchRegisteredRouting(name, true, bytes)) {
            out.emplace_back();
            // A routing file brings only its bytes here, so the item gets a default validator and
            // no dependents. Callers cannot tell these items apart by oid.
            out.back().set(bytes, RawDataValidator(), OidSet());
            ++delivered;
        } else {
            missing.insert(name);
        }
    }
    // Some missing files are logged but do not fail the load. With three names and one file
    // missing, two items are appended and Loaded is returned; with all three missing the result is
    // Failed. The set lists a name that was asked for twice only once.
    if (!missing.empty()) {
        QXString<char> message =
            "Could not find all routing starting points for this user's subscription.\n"
            "  This hints that the user has been subscribed to something not yet routed,\n"
            "  or this packed content is missing all the available start points\n"
            "  Missing starting points:\n";
        for (const QXString<char>& name : missing) {
            message += "    ";
            message += name;
            message += "\n";
        }
        QX_LOG(AppLog::kError, "Supervisor", "CSuperCache", "LoadEntryPoints", message);
    }
    // Names were asked but not one routing file arrived: nothing to route the learner with.
    if (!names.empty() && delivered == 0)
        return Failed;
    return Loaded;
}

// Asks the server first and falls back on the store only when the request failed. The empty lock
// block at the start waits for the current holder of sm_mutex and lets go at once, so the mutex is
// not held by this method during the network call.
unsigned int CSuperCache::GetEntryPointsForUser(unsigned int userOid, ValidatorList& eps) {
    { QX::MutexLock hold(sm_mutex); }
    if (userOid == 0xFFFFFFFF)
        return Failed;
    // Stays Failed if the request throws, and that value alone opens the fallback on the store
    // further down.
    unsigned int status = Failed;
    ITime stamp = ITime::null;
    CurriculumMap curricula;
    try {
        QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
               "Calling ISupervisor::getUserEntryPoints.");
        // A plain false means the server answered and knows no subscription; an exception means
        // there was no usable answer. The first must not lead to cached entry points, the second
        // does.
        const bool answered = askSupervisor(
            [&](ISupervisor& client) { return client.getUserEntryPoints(userOid, eps, stamp, curricula); });
        if (answered) {
            // Set before the store and the peer group are called: an exception from either is
            // logged below, yet the server's list still counts as NetOK.
            status = NetOK;
            // Keeps the list for a later run in which the server cannot be reached; loadUserEPs
            // below reads it back. The result is ignored, because the learner can go on without a
            // saved copy.
            saveUserEPs(userOid, stamp, eps, curricula);
            QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
                   "NetOK - Calling informGroupOfNewUserEPs.");
            informGroupOfNewUserEPs(userOid, stamp, eps, curricula);
            ValidatorList stale;
            // The stale list serves only to ask the peer group. It is not handed back, so
            // GetEntryPointsFromNetThenCache works it out again, by which time a peer may have
            // supplied some copies.
            if (GetEntryPointsOutOfDate(eps, stale)) {
                QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
                       "NetOK - Calling getEntryPointsFromGroup.");
                getEntryPointsFromGroup(stale);
                QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
                       "NetOK - Finished calling getEntryPointsFromGroup.");
            } else {
                QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
                       "NetOK - No need to call getEntryPointsFromGroup.");
            }
        } else {
            status = NoSubscription;
            // The saved curriculum is erased so that a later failed request does not bring back a
            // subscription the server has denied.
            eraseUserCurriculum(userOid);
            QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
                   "No subscription - Calling informGroupOfNewUserEPs.");
            informGroupOfNewUserEPs(userOid, stamp, eps, curricula);
            QX_LOG(
                AppLog::kWarning, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
                "Unable to getUserEntryPoints from the network. This indicates that the user has no "
                "subscription. Call tech support to verify that your subscription has been created and that "
                "it has not expired.");
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Supervisor", "CSuperCache", "GetEntryPointsForUser", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
               "Caught unknown exception.");
    }
    if (status == Failed) {
        QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
               "LoadError - Calling getLatestUserEPsFromGroup.");
        {
            // The probe reads into variables of its own, leaving the caller's `eps` alone. The
            // group is asked only when the store has nothing for this user, and the read that
            // follows picks up whatever has been stored by then.
            ITime probeStamp = ITime::null;
            ValidatorList probe;
            CurriculumMap probeCurricula;
            if (!loadUserEPs(userOid, probeStamp, probe, probeCurricula))
                getLatestUserEPsFromGroup(userOid);
        }
        QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
               "LoadError - Calling loadUserEPs.");
        if (loadUserEPs(userOid, stamp, eps, curricula)) {
            status = CacheOK;
        } else {
            status = NoCache;
            QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
                   "Could not find entry points for " << userOid << " in local cache.");
        }
    }
    QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "GetEntryPointsForUser",
           "Leaving GetEntryPointsForUser.");
    return status;
}

// Compares crc and version only, without loading bytes. The result tells whether `outOfDate` holds
// anything at all, so callers pass an empty list. With no store attached, every entry point is
// reported as stale.
bool CSuperCache::GetEntryPointsOutOfDate(const ValidatorList& eps, ValidatorList& outOfDate) {
    { QX::MutexLock hold(sm_mutex); }
    for (const RawDataValidator& v : eps) {
        unsigned int crc = 0;
        unsigned int version = 0;
        OidSet dependents;
        if (loadEpInfo(v.m_oid, crc, version, dependents, true) && entryPointUpToDate(crc, version, v)) {
            QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "getEntryPointsOutOfDate",
                   "Entry point " << v.m_oid << " has ver = " << version
                                  << ", and CRC = " << entryPointHex(crc));
        } else {
            QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "getEntryPointsOutOfDate",
                   "Entry point out of date, must download new version for oid: " << v.m_oid);
            outOfDate.push_back(v);
        }
    }
    return !outOfDate.empty();
}

bool CSuperCache::GetEntryPointsFromNet(const ValidatorList& eps, std::list<KeyedRawData>& out) {
    if (eps.empty())
        return false;
    std::vector<unsigned int> oids;
    for (const RawDataValidator& v : eps)
        oids.push_back(v.m_oid);
    std::list<KeyedRawData> fetched;
    // The result says whether the server answered, not whether each item is usable. Damaged items
    // are still appended, emptied, so callers must look at the bytes too.
    const bool answered =
        askSupervisor([&](ISupervisor& client) { return client.getStartPoints(oids, fetched); });
    for (KeyedRawData& item : fetched) {
        if (!checksumMatches(item.m_data.m_buffer, item.m_validator.m_crc)) {
            QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "GetEntryPointsFromNet",
                   "Entry point " << item.m_validator.m_oid
                                  << " arrived with a checksum that does not match it.");
            // Not delivered: no bytes, and no values that could be taken for the cached copy's.
            item.set(ByteString(), RawDataValidator(item.m_validator.m_oid, 0, 0), OidSet());
        }
        out.push_back(item);
    }
    return answered;
}

bool CSuperCache::GetEntryPointsFromNetThenCache(const ValidatorList& eps, std::list<KeyedRawData>& out) {
    ValidatorList stale;
    std::list<KeyedRawData> fetched;
    // Stays true when nothing is stale and also when the check or the download throws. In both
    // cases the store alone is asked, and copies that do not fit the server's validators are
    // refused there.
    bool useCacheOnly = true;
    try {
        if (GetEntryPointsOutOfDate(eps, stale)) {
            // The result is not needed: if nothing was fetched, each entry point finds no match in
            // the loop below and is looked up in the store.
            GetEntryPointsFromNet(stale, fetched);
            useCacheOnly = false;
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Supervisor", "CSuperCache", "GetEntryPointsFromNetThenCache",
               "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "CSuperCache", "GetEntryPointsFromNetThenCache",
               "Caught unknown exception!");
    }
    if (useCacheOnly)
        return GetEntryPointsFromCache(eps, out);

    // Fetched items are matched to the requested entry points by oid: a server that answers in another
    // order, or leaves some out, still has each of its items used for its own entry point.
    bool result = true;
    // The order of `eps` decides the order of `out`. With 10, 11 and 12 wanted and only 11 stale,
    // 10 and 12 come from the store and 11 from `fetched`, and `out` receives 10, 11, 12.
    for (const RawDataValidator& v : eps) {
        auto match = fetched.begin();
        while (match != fetched.end() && match->m_validator.m_oid != v.m_oid)
            ++match;
        if (match != fetched.end()) {
            KeyedRawData& f = *match;
            // Downloaded bytes are stored and offered to the peers before they are handed out. An
            // item without bytes, such as one emptied for its checksum, is filled from the store
            // instead if the copy there is accepted.
            if (!f.m_data.m_buffer.empty()) {
                updateEp(f.m_validator.m_oid, f.m_validator.m_crc, f.m_validator.m_version, f.m_data,
                         f.m_dependencies);
                informGroupOfNewEntryPoint(f.m_validator.m_oid, f.m_validator.m_crc, f.m_validator.m_version,
                                           f.m_data, f.m_dependencies);
                out.push_back(f);
            } else if (GetEntryPointFromCache(v, f)) {
                out.push_back(f);
            } else {
                result = false;
                // `f` refers to the element being erased, so nothing may use it afterwards. Taking
                // used items out also lets an oid that is listed twice match a second fetched
                // item.
                fetched.erase(match);
                continue;
            }
            // An accepted cached copy can itself be empty. It stays in `out`, but the call as a
            // whole then reports false.
            if (out.back().m_data.m_buffer.empty())
                result = false;
            fetched.erase(match);
        } else {
            // Reached by entry points that were up to date and so not requested, and by those the
            // server left out of its answer.
            KeyedRawData item(v);
            if (GetEntryPointFromCache(v, item)) {
                out.push_back(item);
                if (out.back().m_data.m_buffer.empty())
                    result = false;
            } else {
                result = false;
            }
        }
    }
    return result;
}

bool CSuperCache::GetEntryPointsFromCache(const ValidatorList& eps, std::list<KeyedRawData>& out) {
    // Held over the whole loop so the list is read in one go. GetEntryPointFromCache locks
    // sm_mutex again in the same thread, so this relies on the mutex allowing a nested lock.
    QX::MutexLock hold(sm_mutex);
    bool result = true;
    for (const RawDataValidator& v : eps) {
        // The item is appended first and filled in place, then removed again if no copy was
        // accepted. `out` thus gains only accepted copies, and an empty `eps` gives true.
        out.emplace_back(v);
        KeyedRawData& item = out.back();
        if (!GetEntryPointFromCache(v, item)) {
            out.pop_back();
            result = false;
        }
    }
    return result;
}

bool CSuperCache::GetEntryPointFromCache(const RawDataValidator& wanted, KeyedRawData& item) {
    QX::MutexLock hold(sm_mutex);
    unsigned int crc = 0;
    unsigned int version = 0;
    MemStorage bytes(true);
    OidSet dependents;
    if (!loadEp(wanted.m_oid, crc, version, bytes, dependents))
        return false;
    // A copy that does not fit is erased at once, so the next check finds nothing stored and the
    // entry point is requested anew. `item` is left as it was.
    if (!entryPointAccepted(crc, version, wanted)) {
        eraseEp(wanted.m_oid);
        return false;
    }
    // The item carries the crc and version of the stored copy, not the wanted ones. If 0 and 0
    // were wanted and the store has crc 0x2F, version 4, the validator becomes 0x2F and 4.
    item.set(bytes.m_buffer, RawDataValidator(wanted.m_oid, crc, version), dependents);
    return true;
}

bool CSuperCache::GetAllCurriculum(ValidatorList& eps) {
    { QX::MutexLock hold(sm_mutex); }
    OidSet curricula;
    OidSet cachedEps;
    getAllCurriculum(curricula, cachedEps);
    if (curricula.empty())
        QX_LOG(AppLog::kNote, "Supervisor", "CSuperCache", "GetAllCurriculum",
               "No curriculum packages returned. Is this a new install?");
    try {
        std::map<unsigned int, OidSet> info;
        askSupervisor([&](ISupervisor& client) { return client.getCurriculumInfo(curricula, info); });
        // This return must come before the erasing loop: otherwise an empty answer would count
        // every stored curriculum as unknown and erase them all.
        if (info.empty())
            return false;
        for (unsigned int curriculum : curricula)
            if (!info.count(curriculum))
                eraseCurriculum(curriculum);
        // The server's list replaces the entry points the store reported, so those belonging only
        // to dropped curricula are no longer included.
        cachedEps.clear();
        for (const auto& entry : info)
            cachedEps.insert(entry.second.begin(), entry.second.end());
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Supervisor", "CSuperCache", "GetAllCurriculum", "Caught " << e);
        return false;
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "CSuperCache", "GetAllCurriculum", "Caught unknown exception.");
        return false;
    }
    for (unsigned int oid : cachedEps) {
        unsigned int crc = 0;
        unsigned int version = 0;
        OidSet dependents;
        // If nothing is stored, crc and version keep their 0, which marks the entry point as
        // having no known copy. The result can therefore be ignored.
        loadEpInfo(oid, crc, version, dependents, true);
        eps.emplace_back(oid, crc, version);
    }
    return true;
}

bool CSuperCache::LoadAllEntryPoints(std::list<KeyedRawData>& out) {
    QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadAllEntryPoints", "Entering LoadAllEntryPoints.");
    ValidatorList eps;
    // The validators come from the store itself, so stored copies match them and count as up to
    // date; only entry points without a copy are requested from the server. If the curriculum list
    // fails, no entry point is loaded.
    const bool result = GetAllCurriculum(eps) && GetEntryPointsFromNetThenCache(eps, out);
    QX_LOG(AppLog::kDebug, "Supervisor", "CSuperCache", "LoadAllEntryPoints", "Leaving LoadAllEntryPoints.");
    return result;
}
