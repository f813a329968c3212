// ASAutoArchive: a local store built from two containers: the current one, which serves every request, and a
// dated archive beside it (<base>_archive.qxc). When the store is built and the archive is older than the
// rotation period, the current container's files become the new archive and the current container starts
// empty; it refills itself from the archive and then from the remote stores, so files unused for a whole
// period are dropped at the next rotation.
#pragma once

#include <cstdint>

#include "Res/Container/ASArchive.h"
#include "Res/Container/ASContainer.h"

class ASAutoArchive : public LocalStore {
public:
    // `path`: the current container's path (with or without ".qxc"); `rotationSeconds`: the period.
    ASAutoArchive(const QXString<char>& path, int64_t rotationSeconds);
    ~ASAutoArchive() override;

    bool isStoreEnabled() const override;
    // The current container's preLoad, then the archive's (copying from the archive container).
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    bool isWriteable() const override;
    bool remove(const FileVer& ver) override;
    // The current container's files; true whatever it found.
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;

private:
    CountedPointer<ASArchive> m_archive;
    CountedPointer<ASContainer> m_current;
};
