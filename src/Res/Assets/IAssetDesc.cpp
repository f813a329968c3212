/*
 * Builds and walks the graph of assets and the files they need. Reading an asset's header gives
 * two separate results: edges to other assets (m_dependencies) and file lists per key
 * (m_fileLists, with m_loadedKeys recording which were built). The recursive walks load file lists
 * on demand and follow the edges, alternating between descriptors and subsets. Descriptors are
 * shared through the name cache, guarded by the fixup mutex, and through per-thread maps used
 * while graphs are built or messages are read and written. A run-time form must be marked local
 * before its storage can be opened.
 */
#include "Res/Assets/IAssetDesc.h"

#include <string>

#include "Net/Wire/Request.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Streams/ResStorage.h"
#include "Supervisor/Api/ASupervisorVisitor.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Values/IException.h"

IAssetDescThreadFixupMap IAssetDesc::sm_fixup;
AssetDescMap IAssetDesc::sm_nameMap;
IAssetDesc::ProjectLoader IAssetDesc::sm_projectLoader = nullptr;

IAssetDescThreadFixupMap::~IAssetDescThreadFixupMap() = default;

// The mutex covers only the lookup. The caller goes on using the reference without it, which works
// because adding other threads' entries to a std::map does not move this one; it lasts until this
// thread's entry is dropped.
AssetDescMap& IAssetDescThreadFixupMap::GetAssetMap() {
    QX::MutexLock hold(fixupMutex());
    ThreadFixupMapGuard::registerForClean(this);
    return m_assetMaps[QX::Thread::currentThreadID()];
}

void IAssetDescThreadFixupMap::CleanFixupMap(AThreadFixupMap::CleanType type) {
    QX::MutexLock hold(fixupMutex());
    ThreadFixupMap<CountedPointer<IAssetDesc>>::CleanFixupMap(type);
    dropThreadFixupEntry(m_assetMaps, QX::Thread::currentThreadID());
}

void IAssetDescThreadFixupMap::CleanupFixupMaps() {
    QX::MutexLock hold(fixupMutex());
    ThreadFixupMap<CountedPointer<IAssetDesc>>::CleanupFixupMaps();
    dropAllThreadFixupEntries(m_assetMaps);
}

void IAssetDescThreadFixupMap::CleanAssetMap() {
    QX::MutexLock hold(fixupMutex());
    dropThreadFixupEntry(m_assetMaps, QX::Thread::currentThreadID());
}

IAssetDesc::IAssetDesc() : m_type(KeyAssetFile::kFileBase) {}

// m_local starts false, so makeStorage gives null for a run-time form until someone marks the
// descriptor local.
IAssetDesc::IAssetDesc(const QXString<char>& name, uint32_t revision, KeyAssetFile::supportedType type)
    : m_type(type), m_name(name), m_revision(revision) {}

IAssetDesc::~IAssetDesc() = default;

void IAssetDesc::AddKey(const QXString<char>& key) {
    m_keys.insert(key);
}

void IAssetDesc::AddDependency(const QXString<char>& key, const CountedPointer<IAssetDescSubset>& subset) {
    // The empty key gets a dependency list but stays out of m_keys, because loadAssetDescDeps
    // takes an empty m_keys to mean that the asset is read as a whole.
    if (!key.empty())
        m_keys.insert(key);
    if (!subset)
        return;
    AssetDescSubsetList& list = m_dependencies[key];
    for (const CountedPointer<IAssetDescSubset>& held : list)
        if (held.get() == subset.get() || *held == *subset)
            return;
    list.push_back(subset);
}

const FileVer& IAssetDesc::GetFileVer() {
    // An empty name means not built yet. Once it is built, a change of m_revision does not reach
    // it, so code that raises the revision must also set m_fileVer.revision.
    if (m_fileVer.name.empty())
        KeyAssetFile::BuildFileVer(m_name, m_revision, m_type, m_fileVer);
    return m_fileVer;
}

void IAssetDesc::GetRtFileVer(FileVer& out) {
    if (m_type == KeyAssetFile::kSceneSource)
        KeyAssetFile::BuildFileVer(m_name, m_revision, KeyAssetFile::kSceneRuntime, out);
    else if (m_type == KeyAssetFile::kAssetBagSource)
        KeyAssetFile::BuildFileVer(m_name, m_revision, KeyAssetFile::kAssetBagRuntime, out);
    else
        out = GetFileVer();
}

void IAssetDesc::GetAssetDescDependencies(AssetDescSubsetList& out) const {
    for (const auto& [key, list] : m_dependencies)
        out.insert(out.end(), list.begin(), list.end());
}

AssetDescSubsetList& IAssetDesc::GetAssetDescDependencies(const QXString<char>& key) {
    // An unknown key gets a new empty list, so there is always a list to refer to.
    return m_dependencies[key];
}

// Builds the digits from the lowest up, putting each in front: 26 gives "a" and then "1a". The
// loop body runs before the test so that 0 gives "0" and not an empty text.
static std::string hexOfAssetType(int type) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    unsigned value = static_cast<unsigned>(type);
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

const char* IAssetDesc::typeToString(int type) {
    static const char* const names[] = {"F", "S", "A", "S", "A", "C"};
    // The bounds must match the six names above; a code such as 6 is logged as 0x6 and gives
    // "Error".
    if (type >= 0 && type <= 5)
        return names[type];
    QX_LOG(AppLog::kError, "Supervisor", "IAssetDesc", "typeToString",
           "Unable to map enum for 0x" << hexOfAssetType(type));
    return "Error";
}

// Scenes are loaded as a whole under the empty key, while bags need each of their own keys: with
// keys a and b and only a loaded, the answer is false.
bool IAssetDesc::IsDependenciesLoaded() const {
    switch (m_type) {
    case KeyAssetFile::kFileBase:
    case KeyAssetFile::kScriptClass:
        return true;
    case KeyAssetFile::kSceneRuntime:
    case KeyAssetFile::kSceneSource:
        return m_loadedKeys.count(QXString<char>()) != 0;
    case KeyAssetFile::kAssetBagRuntime:
    case KeyAssetFile::kAssetBagSource:
        // A source bag without keys does not count as loaded, because its keys may still have to
        // be read from its header by loadAssetDescDeps.
        if (m_keys.empty())
            return m_type == KeyAssetFile::kAssetBagRuntime;
        for (const QXString<char>& key : m_keys)
            if (!m_loadedKeys.count(key))
                return false;
        return true;
    default:
        return false;
    }
}

// The file of a source form: its FileVer name is the project folder, "\\" and the asset's path in asset-name
// form; the asset's part becomes a relative path under the folder in the one place that maps asset names
// (refusing "..", empty components and absolute parts). False when the name is not such a path.
static bool assetDescSourcePath(const FileVer& ver, QXString<char>& out) {
    const QXString<char> prefix = KeyAssetFile::m_projDir + "\\";
    // The name must start with the folder and the separator; only what follows them is mapped to a
    // path, so a name outside the project folder is refused.
    if (ver.name.compare(0, prefix.size(), prefix) != 0)
        return false;
    QXString<char> relative;
    if (!IPath::assetNameToPath(ver.name.substr(prefix.size()), relative))
        return false;
    out = IPath::combine(KeyAssetFile::m_projDir, relative);
    return true;
}

Storage* IAssetDesc::makeStorage() {
    switch (m_type) {
    case KeyAssetFile::kFileBase:
    case KeyAssetFile::kSceneRuntime:
    case KeyAssetFile::kAssetBagRuntime:
        // GetFileVer is called only for a local asset; otherwise null comes back, which
        // makeKeyAssetFile turns into an exception and its recovery path.
        return m_local ? new ResStorage(GetFileVer(), false) : nullptr;
    case KeyAssetFile::kSceneSource:
    case KeyAssetFile::kAssetBagSource: {
        QXString<char> path;
        if (!assetDescSourcePath(GetFileVer(), path))
            return nullptr;
        return IFile::exists(path) ? new FileStorage(path, false) : nullptr;
    }
    case KeyAssetFile::kScriptClass:
        return nullptr;
    default:
        QX_LOG(AppLog::kError, "Supervisor", "IAssetDesc", "LoadDependencies",
               "Unable to map enum for 0x" << hexOfAssetType(m_type));
        return nullptr;
    }
}

// Failures of the first attempt, a null storage included, meet in the catch block. There a source
// form or script class ends in an exception, while the other forms get one more attempt with a
// refetched copy. The header is built over the storage in `stream`, so the caller must keep
// `stream` alive as long as the header.
KeyAssetFile* IAssetDesc::makeKeyAssetFile(Guard<Storage>& stream) {
    try {
        Storage* made = makeStorage();
        if (stream.get() != made)
            stream = made;
        if (!made)
            throw IException(IException::kCurriculumData, "Could not create storage!");
        return new KeyAssetFile(*made, m_revision, m_type);
    } catch (const IException& e) {
        // The asset stops counting as local as soon as it fails to read, so walks through its
        // subsets pass it by unless the refetch below succeeds.
        m_local = false;
        const FileVer& ver = GetFileVer();
        QX_LOG(AppLog::kError, "Supervisor", "IAssetDesc", "makeKeyAssetFile",
               "Detected possible corrupt file: " << ver.name.c_str() << " (" << ver.revision << "). Caught "
                                                  << e);
        // Type codes above the run-time bag are the source forms and script classes. They are not
        // fetched from the stores, so there is nothing to retry.
        if (m_type > KeyAssetFile::kAssetBagRuntime) {
            QX_LOG(AppLog::kError, "Supervisor", "IAssetDesc", "makeKeyAssetFile",
                   "Cannot validate " << ver.name.c_str() << " (" << ver.revision << ")");
            StringStream text;
            text << "Could not find file: " << ver.name.c_str() << " (" << ver.revision << ")";
            throw IException(IException::kFileCreate, QXString<char>(text.str().c_str()));
        }
        QX_LOG(AppLog::kNote, "Supervisor", "IAssetDesc", "makeKeyAssetFile",
               "Attempting to validate and retrieve good file: " << ver.name.c_str() << " (" << ver.revision
                                                                 << ")!");
        // The damaged cached copy is dropped and the file fetched again from the search path's next source
        // (once per run), then read anew.
        if (AssetStoreMgr::RefetchDamaged(ver, QXString<char>("default"))) {
            try {
                // Must be set before makeStorage, which gives null for a run-time form that is not
                // local.
                m_local = true;
                Storage* again = makeStorage();
                // The guard takes the storage before the header is built, so it is held even if
                // the KeyAssetFile constructor throws.
                stream = again;
                if (again)
                    return new KeyAssetFile(*again, m_revision, m_type);
            } catch (const IException& retry) {
                QX_LOG(AppLog::kError, "Supervisor", "IAssetDesc", "makeKeyAssetFile",
                       "The copy fetched again does not read either: " << retry);
            }
            // Reached when the second storage was null or its header did not read; the flag set
            // for the retry is taken back.
            m_local = false;
        }
        QX_LOG(AppLog::kError, "Supervisor", "IAssetDesc", "makeKeyAssetFile",
               "Cannot validate " << ver.name.c_str() << " (" << ver.revision << ")");
        return nullptr;
    }
}

bool IAssetDesc::LoadDependencies() {
    // A plain file has no dependencies to load: false, although it counts as loaded.
    if (m_type == KeyAssetFile::kFileBase || m_type > KeyAssetFile::kScriptClass)
        return false;
    if (IsDependenciesLoaded())
        return true;
    if (m_type == KeyAssetFile::kScriptClass) {
        m_loadedKeys.insert(QXString<char>());
        return true;
    }
    // The stream is declared before the header, so the header is destroyed first, while the
    // storage it was built over still exists. The other loading methods keep the same order.
    Guard<Storage> stream;
    Guard<KeyAssetFile> header(makeKeyAssetFile(stream));
    if (!header || !stream)
        return false;
    if (m_type == KeyAssetFile::kAssetBagRuntime || m_type == KeyAssetFile::kAssetBagSource) {
        // Has to come before the loop: for a source bag this call can add the header's keys to
        // m_keys, and the loop then builds a file list for each of them.
        if (m_type == KeyAssetFile::kAssetBagSource)
            loadAssetDescDeps(*header, *stream, nullptr, false);
        for (const QXString<char>& key : std::set<QXString<char>>(m_keys))
            if (!m_loadedKeys.count(key)) {
                header->BuildDependencyList(m_fileLists[key], key);
                m_loadedKeys.insert(key);
            }
        return true;
    }
    if (m_type == KeyAssetFile::kSceneSource)
        loadAssetDescDeps(*header, *stream, nullptr, false);
    // A scene has one file list, stored under the empty key, which is also the key
    // IsDependenciesLoaded looks for.
    header->BuildDependencyList(m_fileLists[QXString<char>()], QXString<char>());
    m_loadedKeys.insert(QXString<char>());
    return true;
}

bool IAssetDesc::LoadDependencies(const QXString<char>& key) {
    if (m_loadedKeys.count(key))
        return true;
    Guard<Storage> stream;
    Guard<KeyAssetFile> header(makeKeyAssetFile(stream));
    if (!header || !stream)
        return false;
    header->BuildDependencyList(m_fileLists[key], key);
    m_loadedKeys.insert(key);
    return true;
}

// Opens the asset at most once for all the missing keys. When all are loaded, or the set is empty,
// it returns true without opening anything.
bool IAssetDesc::LoadDependencies(const std::set<QXString<char>>& keys) {
    bool allLoaded = true;
    for (const QXString<char>& key : keys)
        allLoaded = allLoaded && m_loadedKeys.count(key) != 0;
    if (allLoaded)
        return true;
    Guard<Storage> stream;
    Guard<KeyAssetFile> header(makeKeyAssetFile(stream));
    if (!header || !stream)
        return false;
    for (const QXString<char>& key : keys)
        if (!m_loadedKeys.count(key)) {
            header->BuildDependencyList(m_fileLists[key], key);
            m_loadedKeys.insert(key);
        }
    return true;
}

bool IAssetDesc::LoadAssetDescDependencies(IAssetDescVisitor* visitor, bool force) {
    // True is returned only when this call read the dependencies; if there are some already, the
    // answer is false and neither the visitor nor the file is touched.
    if (!m_dependencies.empty())
        return false;
    if (visitor)
        visitor->PreOpenStorage(this);
    Guard<Storage> stream;
    Guard<KeyAssetFile> header(makeKeyAssetFile(stream));
    if (!header || !stream)
        return false;
    return loadAssetDescDeps(*header, *stream, visitor, force);
}

// Fills m_dependencies from the header: bags are filed under the key that needs them, script
// classes under the empty key. Each target is looked up in the calling thread's asset map first,
// so assets that need the same bag share one descriptor, and a new bag is read recursively on the
// spot.
bool IAssetDesc::loadAssetDescDeps(KeyAssetFile& header, Storage& stream, IAssetDescVisitor* visitor,
                                   bool force) {
    if (!m_dependencies.empty())
        return true;
    // Revision 0 means not known yet, so the header's own revision is taken. The file version was
    // built when the storage was opened and has to be changed along with it.
    if (m_revision == 0 || force) {
        m_revision = header.revision();
        m_fileVer.revision = m_revision;
    }
    std::list<QXString<char>> projects;
    header.GetKeys(projects);
    for (const QXString<char>& project : projects)
        m_keys.insert(project);
    if (visitor)
        visitor->OnRead(stream, *this);
    AssetDescMap& assetMap = sm_fixup.GetAssetMap();

    // Works on a copy, so keys that nested loads add to this descriptor through IAssetDescSubset
    // do not change the loop.
    std::list<QXString<char>> keys(m_keys.begin(), m_keys.end());
    const bool whole = keys.empty();
    if (whole)
        keys.push_back(QXString<char>());
    for (const QXString<char>& key : keys) {
        ProjectBagVersionList bags;
        header.GetProjBags(bags, whole ? UniqueString::GetEmpty() : UniqueString::Get(key));
        for (const ProjBagVer& bag : bags) {
            IAssetDescKey bagKey(bag.m_project, bag.m_bag, KeyAssetFile::kAssetBagRuntime);
            CountedPointer<IAssetDesc> desc;
            auto found = assetMap.find(bagKey);
            if (found != assetMap.end()) {
                desc = found->second;
                // A shared descriptor keeps the highest version asked for: with 5 held, a request
                // for 7 raises it to 7 and one for 3 changes nothing. With `force` the held
                // revision stays, as it was taken from the file's header.
                if (bag.m_version > desc->m_revision && !force) {
                    desc->m_revision = bag.m_version;
                    desc->m_fileVer.revision = bag.m_version;
                }
            } else {
                desc =
                    CountedPointer<IAssetDesc>(new IAssetDesc(bagKey.m_name, bag.m_version, bagKey.m_type));
                // The descriptor must be in the map before its own dependencies are read; a bag
                // that leads back to itself then finds this entry instead of recursing without
                // end.
                assetMap.emplace(bagKey, desc);
                desc->LoadAssetDescDependencies(visitor, force);
            }
            AddDependency(key, CountedPointer<IAssetDescSubset>(new IAssetDescSubset(desc, bag.m_keys)));
        }
    }
    for (const ClassVersion& cls : header.classes()) {
        // Bag dependencies in this list are skipped, because the loop above has taken the bags
        // from GetProjBags.
        if (!cls.isClass || !cls.name)
            continue;
        IAssetDescKey classKey(*cls.name, KeyAssetFile::kScriptClass);
        CountedPointer<IAssetDesc> desc;
        auto found = assetMap.find(classKey);
        if (found != assetMap.end()) {
            desc = found->second;
            if (cls.version > desc->m_revision) {
                desc->m_revision = cls.version;
                desc->m_fileVer.revision = cls.version;
            }
        } else {
            desc = CountedPointer<IAssetDesc>(
                new IAssetDesc(*cls.name, cls.version, KeyAssetFile::kScriptClass));
            assetMap.emplace(classKey, desc);
        }
        // Filed under the empty key because classes belong to the asset as a whole; this is why a
        // subset with sub-keys also walks the empty key.
        AddDependency(QXString<char>(), CountedPointer<IAssetDescSubset>(new IAssetDescSubset(desc)));
    }
    return true;
}

std::map<QXString<char>, FileVerRegistry>& IAssetDesc::GetKeyedFileVerDepends() {
    // The result is not checked: after a failed load the caller gets whatever lists are there,
    // possibly none.
    LoadDependencies();
    return m_fileLists;
}

static void addAssetDescFilesTo(FileVerRegistry& out, const FileVerRegistry& files) {
    FileVer ver;
    for (size_t i = 0; files.getEntryByIndex(i, ver); ++i)
        out.addOrUpdateEntry(ver);
}

// Adds the asset's run-time file, all its file lists and then everything its subsets lead to.
// There is no check on `visited` here: a descriptor reached through several subsets is walked
// again, and cycles end because each subset enters itself only once. A subset whose descriptor is
// not resolved adds nothing.
void IAssetDesc::RecurseDependencies(FileVerRegistry& out, AssetDescSubsetSet& visited) {
    if (!LoadDependencies())
        return;
    FileVer own;
    GetRtFileVer(own);
    out.addOrUpdateEntry(own);
    for (const auto& [key, files] : m_fileLists)
        addAssetDescFilesTo(out, files);
    for (auto& [key, list] : m_dependencies)
        for (const CountedPointer<IAssetDescSubset>& subset : list)
            subset->RecurseDependencies(out, visited);
}

// The walk limited to one key. Unlike the walk over the whole asset it resolves key-only subsets
// through GetAssetDesc, which throws when no descriptor can be found.
void IAssetDesc::RecurseDependencies(FileVerRegistry& out, const QXString<char>& key,
                                     AssetDescSubsetSet& visited) {
    if (!LoadDependencies(key))
        return;
    addAssetDescFilesTo(out, m_fileLists[key]);
    for (const CountedPointer<IAssetDescSubset>& subset : m_dependencies[key]) {
        const CountedPointer<IAssetDesc>& desc = subset->GetAssetDesc();
        FileVer ver;
        // A source asset is listed with the run-time files of what it needs, so that its source
        // dependencies appear in their run-time form.
        if (m_type == KeyAssetFile::kSceneSource || m_type == KeyAssetFile::kAssetBagSource)
            desc->GetRtFileVer(ver);
        else
            ver = desc->GetFileVer();
        // Added before the recursion, which returns at once for an asset that is not local; its
        // file is therefore listed even though its own dependencies are not.
        out.addOrUpdateEntry(ver);
        subset->RecurseDependencies(out, visited);
    }
}

void IAssetDesc::purgeFileVerLists(const std::set<QXString<char>>& keys) {
    m_fileLists.erase(QXString<char>());
    // Only bags have lists under sub-keys; the other types keep theirs under the empty key, erased
    // above.
    if (m_type == KeyAssetFile::kAssetBagRuntime || m_type == KeyAssetFile::kAssetBagSource)
        for (const QXString<char>& key : keys)
            m_fileLists.erase(key);
}

void IAssetDesc::setProjectLoader(ProjectLoader loader) {
    QX::MutexLock hold(AThreadFixupMap::fixupMutex());
    sm_projectLoader = loader;
}

CountedPointer<IAssetDesc> IAssetDesc::Find(const IAssetDescKey& key) {
    QXString<char> project;
    key.GetProjectName(project);
    ProjectLoader loader = nullptr;
    {
        // The pointer is copied under the mutex and called after its release, so a loader can call
        // Load, which takes the same mutex, and slow loading does not block other threads.
        QX::MutexLock hold(AThreadFixupMap::fixupMutex());
        loader = sm_projectLoader;
    }
    if (!loader || !loader(project))
        return nullptr;
    QX::MutexLock hold(AThreadFixupMap::fixupMutex());
    auto found = sm_nameMap.find(key);
    if (found != sm_nameMap.end())
        return found->second;
    // The placeholder has revision 0 and is not local. It stays in the cache, so later lookups of
    // the key return the same object without logging again, until Load replaces it or the cache is
    // cleared.
    CountedPointer<IAssetDesc> made(new IAssetDesc(key.m_name, 0, key.m_type));
    sm_nameMap.emplace(key, made);
    QX_LOG(AppLog::kError, "Res", "IAssetDesc", "Find",
           "Unable to find '" << key.m_name.c_str() << "' type = " << typeToString(key.m_type));
    return made;
}

void IAssetDesc::Load(const std::list<CountedPointer<IAssetDesc>>& descs) {
    QX::MutexLock hold(AThreadFixupMap::fixupMutex());
    for (const CountedPointer<IAssetDesc>& desc : descs)
        if (desc)
            sm_nameMap[IAssetDescKey(desc->m_name, desc->m_type)] = desc;
}

void IAssetDesc::GetProjectAssets(const QXString<char>& project, std::list<CountedPointer<IAssetDesc>>& out) {
    QX::MutexLock hold(AThreadFixupMap::fixupMutex());
    QXString<char> name;
    // Relies on the key order keeping a project's assets together: the scan starts at the smallest
    // key for the project and stops at the first key of another one.
    for (auto it = sm_nameMap.lower_bound(IAssetDescKey(project, KeyAssetFile::kFileBase));
         it != sm_nameMap.end(); ++it) {
        it->first.GetProjectName(name);
        if (name != project)
            break;
        out.push_back(it->second);
    }
}

void IAssetDesc::ClearNameCache() {
    // Declared before the lock, so it is destroyed after the mutex is released; descriptors whose
    // last reference was the cache are then destroyed outside the lock.
    AssetDescMap dropped;
    QX::MutexLock hold(AThreadFixupMap::fixupMutex());
    dropped.swap(sm_nameMap);
}

void IAssetDesc::CleanupThreadFixupMap() {
    sm_fixup.CleanupFixupMaps();
}

void IAssetDesc::CleanupThreadFixupMaps() {
    sm_fixup.CleanupFixupMaps();
}

void IAssetDesc::CleanThreadFixupAssetMap() {
    sm_fixup.CleanAssetMap();
}

IAssetDescSubset::IAssetDescSubset(const CountedPointer<IAssetDesc>& desc) : m_desc(desc) {}

IAssetDescSubset::IAssetDescSubset(const CountedPointer<IAssetDesc>& desc,
                                   const std::list<QXString<char>>& subKeys)
    : m_desc(desc) {
    for (const QXString<char>& subKey : subKeys) {
        if (subKey.empty())
            continue;
        m_subKeys.insert(subKey);
        // The descriptor has to know the sub-key too, since a bag counts as loaded only when all
        // the keys in its m_keys are.
        if (m_desc)
            m_desc->AddKey(subKey);
    }
}

IAssetDescSubset::IAssetDescSubset(const IAssetDescKey& key, const QXString<char>& subKey)
    : m_key(std::make_unique<IAssetDescKey>(key)) {
    if (!subKey.empty())
        m_subKeys.insert(subKey);
}

IAssetDescSubset::~IAssetDescSubset() = default;

// Find gives null when the project is not loaded; that, or a subset with neither descriptor nor
// key, ends in the exception.
void IAssetDescSubset::assertAssetDesc() {
    if (!m_desc && m_key)
        m_desc = IAssetDesc::Find(*m_key);
    if (!m_desc)
        throw IException(IException::kCurriculumData, "assertAssetDesc () thrown!");
}

const CountedPointer<IAssetDesc>& IAssetDescSubset::GetAssetDesc() {
    assertAssetDesc();
    return m_desc;
}

AssetDescSubsetList& IAssetDescSubset::GetAssetDescDependencies() {
    // A key-only subset is not resolved here and gives an empty list. An empty result is also not
    // remembered, so the lists are gathered again on the next call.
    if (!m_dependencies.empty() || !m_desc)
        return m_dependencies;
    if (m_subKeys.empty()) {
        m_desc->GetAssetDescDependencies(m_dependencies);
        return m_dependencies;
    }
    for (const QXString<char>& subKey : m_subKeys) {
        const AssetDescSubsetList& list = m_desc->GetAssetDescDependencies(subKey);
        m_dependencies.insert(m_dependencies.end(), list.begin(), list.end());
    }
    const AssetDescSubsetList& whole = m_desc->GetAssetDescDependencies(QXString<char>());
    m_dependencies.insert(m_dependencies.end(), whole.begin(), whole.end());
    return m_dependencies;
}

bool IAssetDescSubset::LoadDependencies() {
    assertAssetDesc();
    if (m_loaded)
        return true;
    // A failed load leaves m_loaded false, so the next call tries again.
    m_loaded = m_subKeys.empty() ? m_desc->LoadDependencies() : m_desc->LoadDependencies(m_subKeys);
    return m_loaded;
}

void IAssetDescSubset::RecurseDependencies(FileVerRegistry& out, AssetDescSubsetSet& visited) {
    // Tested before the subset is marked visited, so one that is not local yet can still be
    // entered later in the same walk.
    if (!m_desc || !m_desc->m_local)
        return;
    if (!visited.insert(this).second)
        return;
    if (!LoadDependencies())
        return;
    FileVer ver;
    m_desc->GetRtFileVer(ver);
    out.addOrUpdateEntry(ver);
    if (m_subKeys.empty()) {
        m_desc->RecurseDependencies(out, visited);
        return;
    }
    for (const QXString<char>& subKey : m_subKeys)
        m_desc->RecurseDependencies(out, subKey, visited);
    // What is filed under the empty key, such as script classes, is needed whichever sub-keys were
    // chosen.
    m_desc->RecurseDependencies(out, QXString<char>(), visited);
}

void IAssetDescSubset::purgeFileVerLists() {
    if (m_desc && m_loaded)
        m_desc->purgeFileVerLists(m_subKeys);
}

IAssetDescKey IAssetDescSubset::key() const {
    if (m_key)
        return *m_key;
    if (m_desc)
        return IAssetDescKey(m_desc->m_name, m_desc->m_type);
    return IAssetDescKey(QXString<char>(), KeyAssetFile::kFileBase);
}

bool IAssetDescSubset::operator==(const IAssetDescSubset& other) const {
    // Compares what the subsets refer to, not their state: whether they are loaded or resolved
    // plays no part, so a key-only subset can equal one that holds its descriptor.
    return this == &other || (key() == other.key() && m_subKeys == other.m_subKeys);
}

Request& operator<<(Request& r, const CountedPointer<IAssetDesc>& desc) {
    ThreadFixupMapGuard guard;
    const uint32_t number = IAssetDesc::sm_fixup.getFixupMapKey(desc.get());
    r << number;
    // The number alone is enough for null and for a descriptor written earlier. Registering it
    // before its dependencies are written means that a cycle back to it also ends with the bare
    // number.
    if (number == 0 || !IAssetDesc::sm_fixup.addToFixupMap(number, desc))
        return r;
    r << static_cast<const std::string&>(desc->m_name) << desc->m_revision
      << static_cast<unsigned char>(desc->m_type);
    std::vector<std::string> keys(desc->m_keys.begin(), desc->m_keys.end());
    r << keys;
    // Copied into plain strings and vectors, the same containers that the reading operator
    // expects, in the same field order.
    std::map<std::string, std::vector<CountedPointer<IAssetDescSubset>>> deps;
    for (const auto& [key, list] : desc->m_dependencies)
        deps[key].assign(list.begin(), list.end());
    return r << deps;
}

Request& operator>>(Request& r, CountedPointer<IAssetDesc>& desc) {
    ThreadFixupMapGuard guard;
    uint32_t number = 0;
    r >> number;
    if (number == 0) {
        desc = nullptr;
        return r;
    }
    CountedPointer<IAssetDesc> known = IAssetDesc::sm_fixup.findInFixupMap(number);
    if (known) {
        desc = known;
        return r;
    }
    if (!desc)
        desc = CountedPointer<IAssetDesc>(new IAssetDesc());
    // Registered before its contents are read, because the dependencies may refer back to this
    // number and must find this object.
    IAssetDesc::sm_fixup.addToFixupMap(number, desc);
    unsigned char type = 0;
    std::vector<std::string> keys;
    std::map<std::string, std::vector<CountedPointer<IAssetDescSubset>>> deps;
    r >> static_cast<std::string&>(desc->m_name) >> desc->m_revision >> type >> keys >> deps;
    desc->m_type = KeyAssetFile::supportedType(type);
    for (const std::string& key : keys)
        desc->m_keys.insert(QXString<char>(key.c_str()));
    // emplace keeps a list that is already there, which can matter when the caller passed in an
    // existing descriptor to be filled.
    for (auto& [key, list] : deps)
        desc->m_dependencies.emplace(QXString<char>(key.c_str()),
                                     AssetDescSubsetList(list.begin(), list.end()));
    return r;
}

Request& operator<<(Request& r, const IAssetDescSubset& subset) {
    r << subset.m_desc;
    r << std::vector<std::string>(subset.m_subKeys.begin(), subset.m_subKeys.end());
    r << static_cast<bool>(subset.m_key);
    if (subset.m_key)
        r << *subset.m_key;
    return r;
}

Request& operator>>(Request& r, IAssetDescSubset& subset) {
    r >> subset.m_desc;
    if (r.nextType() != Request::kVector) {
        QX_LOG(AppLog::kError, "Net", "Request", "operator>>(IAssetDescSubset)",
               "Expecting vector. Not what I got.");
    } else {
        std::vector<std::string> subKeys;
        r >> subKeys;
        for (const std::string& subKey : subKeys)
            subset.m_subKeys.insert(QXString<char>(subKey.c_str()));
    }
    bool hasKey = false;
    r >> hasKey;
    if (hasKey) {
        // A dummy key for the stream to overwrite; the subset receives it only once it has been
        // read.
        auto key = std::make_unique<IAssetDescKey>(QXString<char>(), KeyAssetFile::kFileBase);
        r >> *key;
        subset.m_key = std::move(key);
    }
    return r;
}

Request& operator<<(Request& r, const CountedPointer<IAssetDescSubset>& subset) {
    r << static_cast<bool>(subset);
    if (subset)
        r << *subset;
    return r;
}

Request& operator>>(Request& r, CountedPointer<IAssetDescSubset>& subset) {
    bool present = false;
    r >> present;
    if (!present) {
        subset = nullptr;
        return r;
    }
    // Each subset read is a new object; only the descriptors inside are shared, by number.
    subset = CountedPointer<IAssetDescSubset>(new IAssetDescSubset());
    return r >> *subset;
}

void IAssetDesc::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor->doAssets() || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    // A false answer from the visitor ends the descent here, leaving the subsets unvisited.
    if (!visitor->VisitAssetDesc(this))
        return;
    for (auto& [key, list] : m_dependencies)
        for (const CountedPointer<IAssetDescSubset>& subset : list)
            subset->Accept(visitor, visited);
}

void IAssetDescSubset::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor->doAssets() || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    if (!visitor->VisitAssetDescSubset(this))
        return;
    // The subset is resolved only after the visitor has accepted it. Unlike assertAssetDesc, a
    // descriptor that cannot be found is no error; the walk just ends at this subset.
    if (!m_desc && m_key)
        m_desc = IAssetDesc::Find(*m_key);
    if (m_desc)
        m_desc->Accept(visitor, visited);
}

void IAssetDescKeySubset::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (visitor->keepGoing())
        visitor->VisitAssetDescKeySubset(this);
    if (!visitor->doAssets())
        return;
    // Find can load the project through the installed loader and can return a new placeholder,
    // which is then visited like any other descriptor.
    if (CountedPointer<IAssetDesc> desc = IAssetDesc::Find(*this))
        desc->Accept(visitor, visited);
}
