/*
 * Pairs a current container with an archive container and decides at construction whether the
 * current files are to become the archive. After that, requests go to the current container, and
 * preLoad also lets the archive copy into it what the group still wants.
 */
#include "Res/Container/ASAutoArchive.h"

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/StringStream.h"

ASAutoArchive::ASAutoArchive(const QXString<char>& path, int64_t rotationSeconds) {
    const QXString<char> base = ASContainer::basePathOf(path);
    const QXString<char> archiveBase = base + "_archive";
    const int64_t age = ITime().seconds() - IFile::mtime(archiveBase + ".qxc");
    // With a period of 86400 seconds, an archive last modified 90000 seconds ago is rotated and
    // one of exactly 86400 is not.
    if (age > rotationSeconds) {
        QX_LOG(AppLog::kInfo, "Download", "ASAutoArchive", "ASAutoArchive", "Rotating " << base);
        // The index file goes with its data file, so that no index is left beside data it does not
        // describe: the archive's index goes first, then the current data file replaces the archive's in one
        // rename, then its index follows.
        IFile::remove(archiveBase + ".qxi");
        if (IFile::exists(base + ".qxc")) {
            if (IFile::rename(base + ".qxc", archiveBase + ".qxc")) {
                // An index that cannot follow its data is deleted, since the new current container
                // would otherwise find it beside an empty data file.
                if (IFile::exists(base + ".qxi") && !IFile::rename(base + ".qxi", archiveBase + ".qxi"))
                    IFile::remove(base + ".qxi");
            }
        } else {
            IFile::remove(archiveBase + ".qxc");
        }
    }
    // The containers are opened after the renames because opening one creates its data file if it
    // is missing. The archive container lives on through the reference that ASArchive holds.
    CountedPointer<ASContainer> archive(new ASContainer(archiveBase + ".qxc"));
    m_current = CountedPointer<ASContainer>(new ASContainer(path));
    m_archive = CountedPointer<ASArchive>(new ASArchive(*archive, *m_current));
}

ASAutoArchive::~ASAutoArchive() {
    m_archive = nullptr;
    m_current = nullptr;
}

bool ASAutoArchive::isStoreEnabled() const {
    return m_current->isStoreEnabled();
}

void ASAutoArchive::preLoad(AssetStoreChain&, AssetGroup& group) {
    // Both steps get an empty chain instead of the caller's, so no other store is offered to them
    // here.
    AssetStoreChain empty;
    m_current->preLoad(empty, group);
    AssetStoreChain alsoEmpty;
    m_archive->preLoad(alsoEmpty, group);
}

CountedPointer<AssetFileHandle> ASAutoArchive::open(const FileVer& ver, bool acceptPartial) {
    return m_current->open(ver, acceptPartial);
}

bool ASAutoArchive::publishFile(AssetStoreChain& chain, const QX::FileInfo& info) {
    return m_current->publishFile(chain, info);
}

CountedPointer<AssetFileHandle> ASAutoArchive::create(const FileVer& ver) {
    return m_current->create(ver);
}
bool ASAutoArchive::isWriteable() const {
    return m_current->isWriteable();
}
bool ASAutoArchive::remove(const FileVer& ver) {
    return m_current->remove(ver);
}

bool ASAutoArchive::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    m_current->files(dir, out);
    return true;
}
