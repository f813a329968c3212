/*
 * Works out which files of a group still have to be downloaded, by opening each wanted entry
 * through the derived store and judging the handle that comes back. An entry meets the corruption
 * or revision test, then the completeness, published-revision and digest tests; passing them all
 * takes it off the list, failing one leaves it there. Pushed data goes the other way, through
 * create and the new handle's FileSeekWrite. The remaining methods are neutral answers for stores
 * that have nothing to add.
 */
#include "Res/Stores/LocalStore.h"

#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

LocalStore::LocalStore() = default;
LocalStore::~LocalStore() = default;

void LocalStore::preLoad(AssetStoreChain&, AssetGroup& group) {
    std::list<FileVer>& wanted = group.wanted();
    const bool validate = group.validate();
    CountedPointer<AssetFileHandle> handle;
    for (auto entry = wanted.begin(); entry != wanted.end();) {
        // Stopping early leaves the unvisited entries in the list, so they still count as wanted.
        if (!group.continueWorking())
            break;
        // Partial copies are accepted so that a started download can be found and resumed.
        handle = open(*entry, true);
        if (!handle) {
            ++entry;
            continue;
        }
        const uint32_t written = handle->bytesWritten();
        const bool corrupt = validate && !AssetStoreMgr::Validate(*handle);
        const bool invalid = !validate && handle->revision() == AssetFileHandle::kInvalidRevision;
        if (corrupt || invalid) {
            // The copy is named by the handle's revision, not the wanted one, because open may
            // answer with a newer revision, as ASVolumeStore does.
            const FileVer bad(entry->name, handle->revision(), 0);
            if (corrupt)
                QX_LOG(AppLog::kWarning, "Download", "LocalStore", "preLoad",
                       "Removing corrupt file: " << bad.name << " version " << bad.revision);
            else
                QX_LOG(AppLog::kWarning, "Download", "LocalStore", "preLoad",
                       "Removing file with invalid version: " << bad.name << " version " << bad.revision);
            remove(bad);
            ++entry;
            continue;
        }
        if (written < handle->size()) {
            // With 300 of 1000 bytes present, the entry stays and its size becomes 300.
            entry->size = written; // the download resumes from here
            ++entry;
            continue;
        }
        // A revision the publisher never made (taken before its digests were in force) is dropped and the
        // published one fetched.
        if (!ContentDigests::published(entry->name, handle->revision())) {
            const FileVer bad(entry->name, handle->revision(), 0);
            QX_LOG(AppLog::kWarning, "Download", "LocalStore", "preLoad",
                   "Not published: " << bad.name << " version " << bad.revision
                                     << " in the cache is no revision the publisher made; fetching it again");
            // The name and revision were copied into bad first, because the handle is gone after
            // this.
            handle = nullptr;
            remove(bad);
            ++entry;
            continue;
        }
        // A copy whose bytes are not the publisher's (a damaged disk, a changed file) is fetched again.
        if (ContentDigests::checkCached(*handle, entry->name) == ContentDigests::Verdict::kMismatch) {
            const FileVer bad(entry->name, handle->revision(), 0);
            QX_LOG(AppLog::kWarning, "Download", "LocalStore", "preLoad",
                   "Damaged in the cache (digest mismatch): " << bad.name << " version " << bad.revision
                                                              << "; fetching it again");
            handle = nullptr;
            remove(bad);
            ++entry;
            continue;
        }
        // erase returns the following entry, so this path must not advance the iterator itself.
        entry = wanted.erase(entry);
    }
}

bool LocalStore::isLocalStore() const {
    return true;
}

bool LocalStore::publishFile(AssetStoreChain&, const QX::FileInfo& info) {
    if (info.revision == AssetFileHandle::kInvalidRevision)
        return false;
    // info.size is the whole file's size; info.data may be a part of it that starts at
    // info.offset.
    CountedPointer<AssetFileHandle> handle = create(FileVer(info.name, info.revision, info.size));
    if (!handle)
        return false;
    handle->FileSeekWrite(info.data.data(), static_cast<int32_t>(info.data.size()),
                          static_cast<int32_t>(info.offset));
    QX_LOG(AppLog::kInfo, "Download", "LocalStore", "publish", info.name << " " << handle->revision());
    return true;
}

bool LocalStore::allFiles(FileVerRegistry&) {
    return false;
}
void LocalStore::Purge() {}
CountedPointer<AssetFileHandle> LocalStore::createForBatch(const FileVer& ver) {
    return create(ver);
}

bool LocalStore::done(const std::vector<CountedPointer<AssetFileHandle>>&) {
    return true;
}
bool LocalStore::takeRefuge() {
    return false;
}
LocalFailure LocalStore::refusal() const {
    return LocalFailure();
}
void LocalStore::requested(const FileVer&) {}
