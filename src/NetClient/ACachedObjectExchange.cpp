// ACachedObjectProxy: the exchanges with the server's "CachedObjectProxy" interface ("load2", "merge2",
// "save2"), the check value over the values, and bringing a copy in step.
#include <exception>
#include <memory>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/ACOStore.h"
#include "NetClient/ACachedObjectProxy.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// A check value as the log shows it: "0x" and lowercase hexadecimal digits without leading zeros.
QXString<char> coCrcText(uint32_t crc) {
    // Ten characters at most and the terminator fit here: a full 32-bit value such as 0xffffffff
    // needs eight digits, while 0 comes out as "0x0".
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", crc);
    return text;
}

} // namespace

// A null dictionary counts as an empty one, so a copy without values can still be compared with a
// server object that has none.
uint32_t ACachedObjectProxy::crc32() const {
    return m_modules ? crc32(*m_modules) : crc32(VDictionary());
}

// The names go into the sum along with the values, in the dictionary's iteration order. Both ends
// must therefore hold the same entries and feed them in the same order to agree. rebaseOnStore()
// uses the same sum to see whether a stored record changed.
uint32_t ACachedObjectProxy::crc32(const VDictionary& modules) {
    Crc32Storage crc(true);
    for (const auto& [name, value] : modules)
        crc << name << value;
    return crc.crc32();
}

// ---- reply readers

uint32_t ACachedObjectProxy::readLoadReply(Request& reply, uint32_t& ccoVersion, VDictionary& modules,
                                           std::set<QXString<char>>& removeSet) {
    // Everything is read into locals first. If the reply breaks off and a read throws, the
    // caller's version, values and remove set are still as they were.
    unsigned int version = 0;
    VDictionary::base_type values;
    std::set<QXString<char>> removed;
    unsigned int crc = 0;
    reply >> version >> values >> removed >> crc;
    ccoVersion = version;
    static_cast<VDictionary::base_type&>(modules) = std::move(values);
    removeSet = std::move(removed);
    return crc;
}

uint32_t ACachedObjectProxy::readVersionReply(Request& reply, uint32_t& ccoVersion) {
    // Read into locals for the same reason as in readLoadReply(): ccoVersion changes only once the
    // whole reply has been read.
    unsigned int version = 0;
    unsigned int crc = 0;
    reply >> version >> crc;
    ccoVersion = version;
    return crc;
}

// ---- server calls

namespace {

// Runs one "load2" or "merge2" call: logs each failure with the step reached and passes it on as the
// callers expect (IException as it is, std::exception as a plain one, anything else as IException 1).
template <class Call> uint32_t coServerCall(const char* operation, const char* unknownText, Call&& call) {
    // The callable sets this through a reference, so the handlers below can log how far it came: 0
    // until the request exists, 1 while it is filled, 2 while it is sent, 3 while the reply is
    // read.
    int stage = 0;
    try {
        return call(stage);
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", operation,
               "stage = " << stage << ", caught " << e);
        // The exception must keep its code: the callers treat kStaleObject and kNotOnServer as
        // outcomes of their own, not as failures to retry.
        throw;
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", operation,
               "stage = " << stage << ", caught std::exception " << e.what());
        // A new exception without the text is thrown, so the original what() is found only in the
        // log record above.
        throw std::exception();
    } catch (...) {
        QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", operation,
               "stage = " << stage << ", caught exception: unknown");
        throw IException(IException::kGeneral, unknownText);
    }
}

void coInvoke(Request& request, const char* operation) {
    try {
        request.invoke(true, true);
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", operation,
               "invoke() threw and we caught " << e);
        // coServerCall() catches this again and logs it with stage 2, so one failed call leaves
        // two records in the log.
        throw;
    }
}

} // namespace

// ccoVersion goes in as the version the caller holds, 0 asking for the whole object, and comes
// back as the server's version. The result is the server's check value, which the caller must
// compare with its own after applying the values.
uint32_t ACachedObjectProxy::loadObject(uint32_t oid, uint32_t& ccoVersion, VDictionary& modules,
                                        std::set<QXString<char>>& removeSet) {
    return coServerCall("loadObject", "unknown: loadObject(who,ccoVersion,modules,removeSet)",
                        [&](int& stage) {
                            std::unique_ptr<Request> request(makeRequest("load2", true));
                            stage = 1;
                            request->secure(true); // the values are the learner's: never in clear on the wire
                            *request << m_token << m_type << static_cast<unsigned int>(oid)
                                     << static_cast<unsigned int>(ccoVersion);
                            stage = 2;
                            coInvoke(*request, "loadObject");
                            stage = 3;
                            return readLoadReply(*request, ccoVersion, modules, removeSet);
                        });
}

uint32_t ACachedObjectProxy::mergeObject(uint32_t oid, uint32_t& ccoVersion, const VDictionary& modules,
                                         const std::set<QXString<char>>& removeSet) {
    return coServerCall("mergeObject", "unknown: mergeObject(who,ccoVersion,modules,removeSet)",
                        [&](int& stage) {
                            // The sum is taken over this proxy's whole dictionary, not over the
                            // modules argument, which holds just the changed entries. The changes
                            // must already be in m_modules when this runs.
                            const uint32_t local = crc32();
                            std::unique_ptr<Request> request(makeRequest("merge2", true));
                            stage = 1;
                            request->secure(true);
                            *request << m_token << m_type << static_cast<unsigned int>(oid)
                                     << static_cast<unsigned int>(ccoVersion)
                                     << static_cast<const VDictionary::base_type&>(modules) << removeSet
                                     << static_cast<unsigned int>(local);
                            stage = 2;
                            coInvoke(*request, "mergeObject");
                            stage = 3;
                            return readVersionReply(*request, ccoVersion);
                        });
}

// Sends the whole dictionary rather than changes. It has no logging wrapper, so exceptions come
// out as thrown and saveObject(oid) logs them.
uint32_t ACachedObjectProxy::saveObject(uint32_t oid, uint32_t& ccoVersion, const VDictionary& modules) {
    std::unique_ptr<Request> request(makeRequest("save2", true));
    request->secure(true);
    *request << m_token << m_type << static_cast<unsigned int>(oid) << static_cast<unsigned int>(ccoVersion)
             << static_cast<const VDictionary::base_type&>(modules);
    request->invoke(true, true);
    return readVersionReply(*request, ccoVersion);
}

// ---- exchanges of the copy

bool ACachedObjectProxy::mergeObject(uint32_t oid) {
    // If the proxy held another object, or its copy is stale, this reads the stored record first,
    // so the names tested next belong to the object being merged.
    select(oid, Select::Exchange);
    // Nothing to send counts as success, which lets the upload pass finish with the journal entry.
    if (m_changedNames.empty())
        return true;
    VDictionary changes;
    std::set<QXString<char>> removeSet;
    // A changed name that no longer has a value was removed. With changed names {a, b} and values
    // {a, c}, a is sent with its value, b goes into removeSet, and c is not sent.
    for (const QXString<char>& name : m_changedNames) {
        const auto it = m_modules->find(name);
        if (it != m_modules->end())
            changes[name] = it->second;
        else
            removeSet.insert(name);
    }
    // The call gets a copy of the version, so a failure leaves the header as it was.
    uint32_t version = m_header.ccoVersion;
    uint32_t serverCrc = 0;
    try {
        serverCrc = mergeObject(oid, version, changes, removeSet);
    } catch (const IException& e) {
        if (e.code() == kStaleObject) {
            QX_LOG(AppLog::kInfo, "IAdmin", "ACachedObjectProxy", "mergeObject",
                   m_type << " " << oid << " is stale.");
            QX::MutexLock hold(sm_copLock);
            // Only the file store has an object file to delete. A copy that was stale before this
            // call leaves the file alone, since another proxy may have written a newer record
            // there.
            if (!m_stale && dynamic_cast<COFSStore*>(sm_coStoreImpl.get()))
                IFile::remove(COFSStore::objectPath(m_type, oid));
            m_stale = true;
            m_based = false; // the server refused the copy: changes on it never go on
            updateStatus(oid, Invalid);
            // The result is true although the copy is Invalid: sending the same changes again
            // would not help, so the upload pass must not count this as a failure to retry.
            return true;
        }
        if (e.code() == kNotOnServer) {
            QX_LOG(AppLog::kInfo, "IAdmin", "ACachedObjectProxy", "mergeObject",
                   m_type << " " << oid << " is not on the server.  Resetting");
            // newerThan() compares the generation before the version. Going from generation 2,
            // version 14 to generation 3, version 0 therefore still makes this copy the newer one
            // for the store and the peers, though its version starts again at 0.
            ++m_header.generation;
            m_header.ccoVersion = 0;
            return saveObject(oid);
        }
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "mergeObject",
               m_type << " " << oid << ": Caught " << e);
        // The changed names and the local revision stay, so a later pass builds the same changes
        // again.
        updateStatus(oid, Unsynchronized);
        return false;
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "mergeObject",
               m_type << " " << oid << ": Caught std::exception " << e.what());
        updateStatus(oid, Unsynchronized);
        return false;
    } catch (...) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "mergeObject",
               m_type << " " << oid << ": Caught unknown exception");
        updateStatus(oid, Unsynchronized);
        return false;
    }
    // The header and the changed names are settled before the store write and the announcement,
    // because both take them from this object and must show nothing left to send.
    m_header.ccoVersion = version;
    m_header.localRevision = 0;
    m_changedNames.clear();
    m_dirty = true;
    // The two sums can differ after a successful merge, for instance when the server's object also
    // holds entries written elsewhere that this copy does not have. The whole object is then
    // loaded in place of the local values.
    if (serverCrc == crc32()) {
        writeToStore();
        updateStatus(oid, Synchronized);
        informGroupOfNewCO();
    } else {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "mergeObject",
               "ACachedObjectProxy::merge succeeded, but CRC is bad");
        loadObject(oid, false);
    }
    return !m_stale;
}

// Puts the full copy on the server when mergeObject() finds no object there. The header changes
// only after the call succeeds, and the check value in the reply is not used.
bool ACachedObjectProxy::saveObject(uint32_t oid) {
    uint32_t version = m_header.ccoVersion;
    try {
        saveObject(oid, version, *m_modules);
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "IAdmin", "ACachedObjectProxy", "saveObject",
               m_type << " " << oid << ": Caught " << e);
        updateStatus(oid, Invalid);
        return false;
    } catch (...) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "saveObject",
               m_type << " " << oid << ": Caught unknown exception");
        updateStatus(oid, Invalid);
        return false;
    }
    m_header.ccoVersion = version;
    m_header.localRevision = 0;
    m_changedNames.clear();
    m_dirty = true;
    {
        // One hold covers the stale check, the write and the announcement, so no other proxy's
        // write comes between them. writeToStore() and informGroupOfNewCO() take the same lock
        // again, so it has to stay recursive.
        QX::MutexLock hold(sm_copLock);
        if (!m_stale && writeToStore())
            informGroupOfNewCO();
    }
    updateStatus(oid, Synchronized);
    return true;
}

// Fetches the changes since the held version, or everything when incremental is false, applies
// them and accepts the result only if the check values agree. A failed incremental load is
// repeated once as a full one; a full load that fails the check ends as Invalid.
bool ACachedObjectProxy::loadObject(uint32_t oid, bool incremental) {
    select(oid, Select::Exchange);
    uint32_t version = incremental ? m_header.ccoVersion : 0;
    VDictionary received;
    std::set<QXString<char>> removed;
    uint32_t serverCrc = 0;
    try {
        serverCrc = loadObject(oid, version, received, removed);
    } catch (const IException& e) {
        if (e.code() != kNotOnServer) {
            QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "loadObject",
                   m_type << " " << oid << ": Caught " << e);
            updateStatus(oid, Unsynchronized);
            return false;
        }
        // Version 0 means this copy has no server version yet, so an absent server object is no
        // loss and the local values stay.
        if (m_header.ccoVersion == 0) {
            updateStatus(oid, Synchronized);
            return true;
        }
        // The copy had a server version, but the object is gone, so the local copy is emptied too.
        // Version 0 leads into the replacing branch below, and using the local sum of an empty
        // dictionary as the server's lets the comparison succeed.
        version = 0;
        received.clear();
        removed.clear();
        m_modules = CountedPointer<VDictionary>(new VDictionary);
        serverCrc = crc32();
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "loadObject",
               m_type << " " << oid << ": Caught std::exception " << e.what());
        updateStatus(oid, Unsynchronized);
        return false;
    } catch (...) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "loadObject",
               m_type << " " << oid << ": Caught unknown exception");
        updateStatus(oid, Unsynchronized);
        return false;
    }

    // A reply is a difference only if its version is not below the held one. Holding 12, a reply
    // of 15 is laid over the values, while a reply of 3 or 0 means the object began anew and
    // replaces them.
    if (incremental && version != 0 && version >= m_header.ccoVersion) {
        for (const auto& [name, value] : received)
            (*m_modules)[name] = value;
        for (const QXString<char>& name : removed)
            m_modules->erase(name);
        // An empty difference leaves m_dirty alone, so an unchanged copy is neither written nor
        // announced again.
        if (!received.empty() || !removed.empty())
            m_dirty = true;
    } else {
        // The version may have gone down, so the generation goes up to keep the new copy ahead:
        // generation 2, version 3 is newer than generation 1, version 12.
        if (incremental)
            ++m_header.generation;
        m_modules = CountedPointer<VDictionary>(new VDictionary(received));
        m_dirty = true;
    }

    const uint32_t local = crc32();
    if (local == serverCrc) {
        // Each of these steps marks the copy dirty only on a real change, which is what lets the
        // early return below skip the store and the peers.
        if (version != m_header.ccoVersion) {
            m_header.ccoVersion = version;
            m_dirty = true;
        }
        if (m_header.localRevision != 0) {
            m_header.localRevision = 0;
            m_dirty = true;
        }
        if (!m_changedNames.empty()) {
            m_changedNames.clear();
            m_dirty = true;
        } else if (!m_dirty) {
            updateStatus(oid, Synchronized);
            return true;
        }
        if (writeToStore())
            informGroupOfNewCO();
        updateStatus(oid, Synchronized);
        return true;
    }
    if (incremental) {
        QX_LOG(AppLog::kNote, "IAdmin", "ACachedObjectProxy", "loadObject",
               "Incremental load failed.  Retrying whole document. server crc = "
                   << coCrcText(serverCrc) << ", local crc = " << coCrcText(local));
        {
            // Marking the copy stale makes select() in the retry turn to the store again instead
            // of going on with the values that failed. The lock is needed because other threads'
            // store writes read this header.
            QX::MutexLock hold(sm_copLock);
            m_stale = true;
            m_based = false;
            m_header = DataHeader{oid, 0, 0, 0};
        }
        return loadObject(oid, false);
    }
    QX_LOG(AppLog::kError, "IAdmin", "ACachedObjectProxy", "loadObject",
           "Corrupt " << m_type << " data detected for user " << oid
                      << ", server crc = " << coCrcText(serverCrc) << ", local crc = " << coCrcText(local));
    m_stale = true;
    m_based = false; // the values in memory failed the check: changes on them never go on
    updateStatus(oid, Invalid);
    return false;
}

bool ACachedObjectProxy::synchronizeCache(uint32_t oid) {
    if (!NetApp::ready())
        return false;
    // Pending changes are stored first, which raises localRevision, so that the peers are asked
    // with the right header and the merge below runs. select() would not do it: with Sync it does
    // not persist a previous object.
    persist();
    select(oid, Select::Sync);
    syncCacheFromGroup();
    if (m_header.localRevision != 0)
        mergeObject(oid);
    // The merge may have been refused as stale, or another proxy may have written meanwhile. An
    // all-zero header is the lowest in newerThan()'s order, so it is passed instead of the copy's
    // own.
    if (m_stale) {
        DataHeader header{oid, 0, 0, 0};
        readFromStore(header);
    }
    // The merge result is not used; whether the copy is in step is decided by this load, which
    // runs after local changes were sent.
    return loadObject(oid, true);
}
