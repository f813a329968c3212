/*
 * Supplies neutral defaults for remote stores: nothing can be opened or fetched directly, and the
 * runtime version settings are plain stored values without locking.
 */
#include "Res/Stores/AssetStoreProxy.h"

#include "Res/Stores/AssetFileHandle.h"

AssetStoreProxy::AssetStoreProxy() = default;
AssetStoreProxy::~AssetStoreProxy() = default;

// Because this gives null, the inherited dir() reports every file as not held unless a derived
// store overrides one of the two.
CountedPointer<AssetFileHandle> AssetStoreProxy::open(const FileVer&, bool) {
    return nullptr;
}
bool AssetStoreProxy::isLocalStore() const {
    return false;
}
void AssetStoreProxy::flushCache(unsigned) {}
void AssetStoreProxy::runtimeVersion(uint32_t version) {
    m_runtimeVersion = version;
}
uint32_t AssetStoreProxy::runtimeVersion() const {
    return m_runtimeVersion;
}
bool AssetStoreProxy::allowRuntimeVersionChanges() const {
    return m_allowRuntimeVersionChanges;
}
void AssetStoreProxy::allowRuntimeVersionChanges(bool allow) {
    m_allowRuntimeVersionChanges = allow;
}
// False leaves `results` untouched, so its error text stays as the caller set it.
bool AssetStoreProxy::fetchRemoteFile(const QXString<char>&, FetchResults&, LocalStore*) {
    return false;
}
bool AssetStoreProxy::fetchRemoteFileChecksum(const QXString<char>&, const Endpoint*, LocalStore*,
                                              QXString<char>*) {
    return false;
}
