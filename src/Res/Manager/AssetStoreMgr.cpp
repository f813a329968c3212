/*
 * Keeps the registry of stores by name and judges asset files by their first four bytes. The
 * registry calls share one state object and its readers-writers lock: a store is entered or
 * removed as writer and looked up as reader. Validation compares the signature with a fixed set
 * and opens the contents of compressed files only, through a check that can be replaced at run
 * time. That check returns nothing and reports failure by throwing, which validation turns into a
 * log note and false.
 */
#include "Res/Manager/AssetStoreMgr.h"

#include "Res/Manager/AssetStoreMgrState.h"

#include <atomic>
#include <map>
#include <set>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetStore.h"
#include "Res/Stores/CompressedAssetCheck.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/ReadersWritersLock.h"
#include "Utils/Values/IException.h"

namespace {

// Takes exactly four bytes and no terminator, so `text` must have at least four characters.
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

// Null means that no replacement is installed and the stream check applies. The pointer is not
// owned here, so an installed check must live for as long as it can be fetched.
std::atomic<CompressedAssetCheck*> s_compressedCheck{nullptr};

// The check of the asset stream: a compressed file is good when a stream over it inflates it whole.
class ResStorageCompressedCheck : public CompressedAssetCheck {
public:
    void check(AssetFileHandle& handle) override { ResStorage stream(handle, false); }
};

} // namespace

AssetStoreMgrState& AssetStoreMgrState::get() {
    static AssetStoreMgrState* instance = new AssetStoreMgrState;
    return *instance;
}

std::vector<QXString<char>> splitStoreNames(const QXString<char>& storeList) {
    std::vector<QXString<char>> names;
    size_t start = 0;
    // Neighbouring separators add no name: with "a,;b" the first pass takes "a" and sets start to
    // 2, the second finds ';' right there and adds nothing, the third takes "b" and ends the loop
    // with start at 5.
    while (start < storeList.size()) {
        const size_t end = storeList.find_first_of(",:; \t", start);
        const size_t stop = end == QXString<char>::npos ? storeList.size() : end;
        if (stop > start)
            names.push_back(storeList.substr(start, stop - start));
        start = stop + 1;
    }
    return names;
}

void CompressedAssetCheck::install(CompressedAssetCheck* check) {
    s_compressedCheck.store(check);
}
CompressedAssetCheck* CompressedAssetCheck::installed() {
    static ResStorageCompressedCheck streamCheck;
    CompressedAssetCheck* check = s_compressedCheck.load();
    return check ? check : &streamCheck;
}

void AssetStoreMgr::registerStore(const QXString<char>& name, AssetStore* store) {
    AssetStoreMgrState& r = AssetStoreMgrState::get();
    QX::WriterLock hold(r.lock);
    store->name(name);
    r.stores[name] = store;
}

AssetStore* AssetStoreMgr::findStore(const QXString<char>& name) {
    AssetStoreMgrState& r = AssetStoreMgrState::get();
    QX::ReaderLock hold(r.lock);
    auto found = r.stores.find(name);
    return found == r.stores.end() ? nullptr : found->second;
}

void AssetStoreMgr::unregisterStore(const AssetStore* store) {
    AssetStoreMgrState& r = AssetStoreMgrState::get();
    QX::WriterLock hold(r.lock);
    // Compares addresses, not names: when a store was replaced under its name, removing the old
    // one leaves the entry of its replacement alone.
    for (auto it = r.stores.begin(); it != r.stores.end();)
        it = it->second == store ? r.stores.erase(it) : std::next(it);
}

bool AssetStoreMgr::getKnownType(AssetFileHandle& handle, ByteString& signature) {
    // A file of four bytes is a signature without contents and is refused; five bytes are the
    // least that get read.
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
        // Has no result to test: a file that does not inflate leaves through the handlers below,
        // so reaching the next line means it passed.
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
