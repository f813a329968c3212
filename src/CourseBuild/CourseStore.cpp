/*
 * Wraps a file-system asset store so that build steps can write whole files at a revision and ask
 * for the revision of a stored one. Both go through FileVer, which pairs a name with its revision
 * and size. OnSearchPath registers the same store with the global AssetStoreMgr for as long as it
 * lives, so the CourseStore must outlive it.
 */
#include "CourseBuild/CourseStore.h"

#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Utils/Files/FileVer.h"

namespace coursebuild {

namespace {
constexpr const char* kStoreName = "courseBuild";
// How many revisions the store keeps in memory: a course's files, with room to spare.
constexpr uint32_t kRevisionCache = 4096;
} // namespace

CourseStore::CourseStore(const std::filesystem::path& root)
    : m_store(new ASFileSystem(QXString<char>(root.string().c_str()), kRevisionCache)) {}

// Defined here because the header only forward-declares ASFileSystem, whose full type is included
// in this file.
CourseStore::~CourseStore() = default;

bool CourseStore::write(const std::string& name, uint32_t revision, const ByteString& bytes,
                        std::string& error) {
    // The upper limit is the largest int32_t, the type in which the write below passes and returns
    // its length.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) {
        error = "cannot store " + name + ": " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    const QXString<char> assetName(name.c_str());
    CountedPointer<AssetFileHandle> file =
        m_store->create(FileVer(assetName, revision, uint32_t(bytes.size())));
    // A short write counts as a failure too: the returned count must equal the full size.
    if (!file || file->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     int32_t(bytes.size()), 0) != int32_t(bytes.size())) {
        error = "cannot write " + name + " into the store";
        return false;
    }
    return true;
}

uint32_t CourseStore::revision(const std::string& name) {
    FileVer ver(QXString<char>(name.c_str()), 0, 0);
    // 0 stands for "not there", and has() relies on that. The number can differ from the one given
    // to write() for a file that carries its own revision, which storeFile checks by asking here
    // after writing.
    return m_store->dir(ver) ? ver.revision : 0;
}

CourseStore::OnSearchPath::OnSearchPath(CourseStore& store) : m_store(store) {
    // The store is registered first, since the path entry refers to it by name; the destructor
    // undoes the two in reverse order.
    AssetStoreMgr::registerStore(kStoreName, m_store.m_store.get());
    AssetStoreMgr::registerPath(AssetStoreMgr::sm_defaultSearchPath, kStoreName,
                                AssetStoreMgr::StoreConfig());
}

CourseStore::OnSearchPath::~OnSearchPath() {
    AssetStoreMgr::unregisterPath(AssetStoreMgr::sm_defaultSearchPath);
    AssetStoreMgr::unregisterStore(m_store.m_store.get());
}

} // namespace coursebuild
