/*
 * Gives stores their default answers and builds the list operations from the single-file ones. A
 * derived store supplies open() and publishFile(); dir() learns revision and size by opening a
 * handle, and the list forms call the single form for each entry and combine the results.
 */
#include "Res/Stores/AssetStore.h"

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"

AssetStore::AssetStore() = default;

AssetStore::~AssetStore() {
    AssetStoreMgr::unregisterStore(this);
}

bool AssetStore::isStoreEnabled() const {
    return true;
}
bool AssetStore::isCompatibleWithChain(const AssetStoreChain&) const {
    return true;
}
bool AssetStore::isFileStore() const {
    return false;
}
bool AssetStore::isContainer() const {
    return false;
}
bool AssetStore::isSQLite() const {
    return false;
}

bool AssetStore::dir(FileVer& ver) {
    // Cleared before open(), which therefore gets revision 0 instead of the caller's, and left at
    // 0 when the file is not found.
    ver.revision = 0;
    ver.size = 0;
    CountedPointer<AssetFileHandle> handle = open(ver, false);
    // A store may report a missing file by a null handle or by a handle with the invalid revision;
    // both count as not held.
    if (!handle || handle->revision() == AssetFileHandle::kInvalidRevision)
        return false;
    ver.revision = handle->revision();
    ver.size = handle->size();
    return true;
}

bool AssetStore::dir(FileVerList& list) {
    bool all = true;
    for (FileVer& ver : list)
        if (!dir(ver))
            all = false;
    return all;
}

bool AssetStore::publishFileList(AssetStoreChain& chain, const std::list<QX::FileInfo>& files) {
    bool all = true;
    for (const QX::FileInfo& info : files)
        if (!publishFile(chain, info))
            all = false;
    return all;
}

uint32_t AssetStore::publishingIncrement() const {
    return m_publishingIncrement;
}
void AssetStore::publishingIncrement(uint32_t increment) {
    m_publishingIncrement = increment;
}
void AssetStore::flushCache(unsigned) {}

QXString<char> AssetStore::whereText() const {
    return QXString<char>();
}

QXString<char> AssetStore::remoteServer() const {
    return QXString<char>();
}

void AssetStore::SplitLines(const QXString<char>& text, char separator, std::vector<QXString<char>>& out) {
    if (text.empty())
        return;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == QXString<char>::npos) {
            out.emplace_back(text.substr(start));
            return;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // A separator at the very end still owes one empty piece. "a,,b," split at ',' gives "a",
        // "", "b", and then start is 5, the text's size, so a last "" is added.
        if (start == text.size()) {
            out.emplace_back();
            return;
        }
    }
}
