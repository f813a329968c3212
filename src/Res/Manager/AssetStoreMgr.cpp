#include "Res/Manager/AssetStoreMgr.h"

#include <atomic>
#include <map>
#include <set>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetStore.h"
#include "Res/Stores/CompressedAssetCheck.h"
#include "Res/Packs/PackManager.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/ReadersWritersLock.h"
#include "Utils/Values/IException.h"

namespace {

struct Registry {
    QX::ReadersWritersLock lock;
    std::map<QXString<char>, AssetStore*> stores;
};

Registry& registry() {
    static Registry* instance = new Registry; // never destroyed: stores may go after static destruction
    return *instance;
}

ByteString signatureOf(const char* text) {
    return ByteString(reinterpret_cast<const unsigned char*>(text), 4);
}

const std::set<ByteString>& knownTypes() {
    static const std::set<ByteString> types = [] {
        std::set<ByteString> set;
        for (const char* tag :
             {"CMP2", "SCEN", "ASBG", "CACH", "CHAR", "PHOS", "AUDO", "GSMA", "ADPC", "TMSS", "DATA"})
            set.insert(signatureOf(tag));
        const unsigned char classMagic[4] = {0xCA, 0xFE, 0xB0, 0xEF};
        set.insert(ByteString(classMagic, 4));
        return set;
    }();
    return types;
}

std::atomic<CompressedAssetCheck*> s_compressedCheck{nullptr};

} // namespace

void CompressedAssetCheck::install(CompressedAssetCheck* check) {
    s_compressedCheck.store(check);
}
CompressedAssetCheck* CompressedAssetCheck::installed() {
    return s_compressedCheck.load();
}

void AssetStoreMgr::registerStore(const QXString<char>& name, AssetStore* store) {
    Registry& r = registry();
    QX::WriterLock hold(r.lock);
    store->name(name);
    r.stores[name] = store;
}

AssetStore* AssetStoreMgr::findStore(const QXString<char>& name) {
    Registry& r = registry();
    QX::ReaderLock hold(r.lock);
    auto found = r.stores.find(name);
    return found == r.stores.end() ? nullptr : found->second;
}

void AssetStoreMgr::unregisterStore(const AssetStore* store) {
    Registry& r = registry();
    QX::WriterLock hold(r.lock);
    for (auto it = r.stores.begin(); it != r.stores.end();)
        it = it->second == store ? r.stores.erase(it) : std::next(it);
}

bool AssetStoreMgr::getKnownType(AssetFileHandle& handle, ByteString& signature) {
    if (handle.bytesWritten() < 5)
        return false;
    signature.resize(4, 0);
    handle.FileSeekRead(signature.data(), 4, 0);
    return knownTypes().count(signature) != 0;
}

bool AssetStoreMgr::IsKnownType(AssetFileHandle& handle) {
    ByteString signature;
    return getKnownType(handle, signature);
}

bool AssetStoreMgr::Validate(AssetFileHandle& handle) {
    try {
        ByteString signature;
        if (!getKnownType(handle, signature))
            return false;
        if (signature != signatureOf("CMP2"))
            return true;
        if (CompressedAssetCheck* check = CompressedAssetCheck::installed())
            check->check(handle);
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kNote, "Download", "AssetStore", "Validate", "Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kNote, "Download", "AssetStore", "Validate", "Caught unknown exception");
    }
    return false;
}

bool AssetStoreMgr::LoadClassPackIfNeeded(const QXString<char>& name, PackManager& packManager,
                                          const QXString<char>&) {
    if (name.find_first_of("/\\") == QXString<char>::npos) {
        QX_LOG(AppLog::kError, "Download", "AssetStoreMgr", "LoadClassPackIfNeeded",
               "Failed loading class, could not determine package name for: " << name);
        return false;
    }
    return packManager.AssetExists(name);
}
