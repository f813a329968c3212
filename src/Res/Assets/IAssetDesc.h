// IAssetDesc stands for one compiled asset (scene, asset bag or script class): its name, kind, revision, file
// version, sub-keys and the subsets of other assets each sub-key needs (IAssetDescSubset, the edges of the
// descriptor graph). Descriptors are shared: a process-wide name cache keeps one per key, and per-thread maps
// (IAssetDescThreadFixupMap) let a message refer to one descriptor several times, in full only the first
// time.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Res/Assets/IAssetDescKey.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Threads/ThreadFixupMap.h"
#include "Utils/Values/SmartBody.h"

class IAssetDesc;
class IAssetDescSubset;
class ASupervisorVisitor;
class Request;
class Storage;

using AssetDescSubsetSet = std::set<IAssetDescSubset*>;

// Told of each asset whose header is read while dependency graphs are built, and asked to bring an asset's
// file local before it is opened.
class IAssetDescVisitor {
public:
    virtual ~IAssetDescVisitor() = default;
    virtual void OnRead(Storage& stream, IAssetDesc& desc) {}
    virtual void PreOpenStorage(IAssetDesc* desc) {}
};

using AssetDescSubsetList = std::list<CountedPointer<IAssetDescSubset>>;
using AssetDescMap = std::map<IAssetDescKey, CountedPointer<IAssetDesc>>;

// The per-thread maps of descriptors: numbers while a message is written, number -> descriptor while one is
// read, and key -> descriptor while dependency graphs are built from asset files.
class IAssetDescThreadFixupMap : public ThreadFixupMap<CountedPointer<IAssetDesc>> {
public:
    ~IAssetDescThreadFixupMap() override;

    // Registers for cleaning and returns the calling thread's asset map, created empty when missing.
    AssetDescMap& GetAssetMap();
    // Drops the calling thread's numbering, read and asset maps.
    void CleanFixupMap(AThreadFixupMap::CleanType type) override;
    // Drops every thread's numbering, read and asset maps.
    void CleanupFixupMaps() override;
    // Drops the calling thread's asset map only.
    void CleanAssetMap();

private:
    std::map<pthread_t, AssetDescMap> m_assetMaps;
};

class IAssetDesc : public CountedBody {
public:
    // The type codes the server's descriptor query takes for a scene and an asset bag.
    static constexpr const char* cm_strSceneType = "S";
    static constexpr const char* cm_strAssetBagType = "A";

    IAssetDesc();
    IAssetDesc(const QXString<char>& name, uint32_t revision, KeyAssetFile::supportedType type);
    ~IAssetDesc() override;

    void AddKey(const QXString<char>& key);
    // A non-empty key joins the keys; a non-null subset joins the key's list unless an equal one is there.
    void AddDependency(const QXString<char>& key, const CountedPointer<IAssetDescSubset>& subset);

    // Built with KeyAssetFile::BuildFileVer on first use.
    const FileVer& GetFileVer();
    // The run-time form's file version for source forms (3 -> 1, 4 -> 2), else GetFileVer.
    void GetRtFileVer(FileVer& out);

    void GetAssetDescDependencies(AssetDescSubsetList& out) const;
    AssetDescSubsetList& GetAssetDescDependencies(const QXString<char>& key);

    static const char* typeToString(int type);

    bool IsDependenciesLoaded() const;
    bool LoadDependencies();
    bool LoadDependencies(const QXString<char>& key);
    bool LoadDependencies(const std::set<QXString<char>>& keys);
    bool LoadAssetDescDependencies(IAssetDescVisitor* visitor, bool force);
    std::map<QXString<char>, FileVerRegistry>& GetKeyedFileVerDepends();
    void RecurseDependencies(FileVerRegistry& out, AssetDescSubsetSet& visited);
    void RecurseDependencies(FileVerRegistry& out, const QXString<char>& key, AssetDescSubsetSet& visited);
    void purgeFileVerLists(const std::set<QXString<char>>& keys);
    // Visits this descriptor once per walk and, when the visitor asks for it, every subset it depends on.
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    // Run-time forms open through the asset stores (only when local), source forms from the project folder.
    Storage* makeStorage();
    // Opens the header over a new stream held by `stream`; logs and gives null (run-time forms) or throws
    // IException 4102 (other forms) when the file cannot be read.
    KeyAssetFile* makeKeyAssetFile(Guard<Storage>& stream);
    bool loadAssetDescDeps(KeyAssetFile& header, Storage& stream, IAssetDescVisitor* visitor, bool force);

    // Name cache. Find asks the installed project loader whether the key's project is loaded (asset projects
    // install it); without a loaded project it gives null, else the cached descriptor or a new placeholder.
    using ProjectLoader = bool (*)(const QXString<char>& project);
    static void setProjectLoader(ProjectLoader loader);
    static CountedPointer<IAssetDesc> Find(const IAssetDescKey& key);
    static void Load(const std::list<CountedPointer<IAssetDesc>>& descs);
    static void GetProjectAssets(const QXString<char>& project, std::list<CountedPointer<IAssetDesc>>& out);
    static void ClearNameCache();

    static void CleanupThreadFixupMap();
    static void CleanupThreadFixupMaps();
    static void CleanThreadFixupAssetMap();

    KeyAssetFile::supportedType m_type;
    QXString<char> m_name;
    std::set<QXString<char>> m_keys;
    uint32_t m_revision = 0;
    std::map<QXString<char>, AssetDescSubsetList> m_dependencies;
    FileVer m_fileVer;
    bool m_local = false;
    std::set<QXString<char>> m_loadedKeys;
    std::map<QXString<char>, FileVerRegistry> m_fileLists;

    static IAssetDescThreadFixupMap sm_fixup;

private:
    static AssetDescMap sm_nameMap;
    static ProjectLoader sm_projectLoader;
};

class IAssetDescSubset : public CountedBody {
public:
    IAssetDescSubset() = default;
    explicit IAssetDescSubset(const CountedPointer<IAssetDesc>& desc);
    // Every non-empty sub-key joins the subset's sub-keys and the descriptor's keys.
    IAssetDescSubset(const CountedPointer<IAssetDesc>& desc, const std::list<QXString<char>>& subKeys);
    IAssetDescSubset(const IAssetDescKey& key, const QXString<char>& subKey);
    ~IAssetDescSubset() override;

    // assertAssetDesc, then the descriptor.
    const CountedPointer<IAssetDesc>& GetAssetDesc();
    // Resolves a key-only subset through IAssetDesc::Find; IException 9218 when there is no descriptor.
    void assertAssetDesc();
    // Filled once from the descriptor's lists (each sub-key in order, then the empty key; or all lists).
    AssetDescSubsetList& GetAssetDescDependencies();
    // Resolves the descriptor (may throw 9218) and loads its file lists for the sub-keys (all when none).
    bool LoadDependencies();
    // Adds the files of this part of the asset and of everything it needs; each subset is entered once.
    void RecurseDependencies(FileVerRegistry& out, AssetDescSubsetSet& visited);
    void purgeFileVerLists();
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    // Its own key, else the descriptor's name and type, else an empty key.
    IAssetDescKey key() const;
    bool operator==(const IAssetDescSubset& other) const;

    std::set<QXString<char>> m_subKeys;
    CountedPointer<IAssetDesc> m_desc;
    std::unique_ptr<IAssetDescKey> m_key;
    bool m_loaded = false;
    AssetDescSubsetList m_dependencies;
};

// Request form. A descriptor is its number in the thread's current maps (0 for none), followed the first time
// by name, revision, type, keys and dependencies; each direction holds a ThreadFixupMapGuard for its
// duration.
Request& operator<<(Request& r, const CountedPointer<IAssetDesc>& desc);
Request& operator>>(Request& r, CountedPointer<IAssetDesc>& desc);
Request& operator<<(Request& r, const IAssetDescSubset& subset);
Request& operator>>(Request& r, IAssetDescSubset& subset);
Request& operator<<(Request& r, const CountedPointer<IAssetDescSubset>& subset);
Request& operator>>(Request& r, CountedPointer<IAssetDescSubset>& subset);
