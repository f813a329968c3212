/*
 * Exercises the asset dependency graph: descriptors hold edges per sub-key, and each edge is a
 * subset that points to another descriptor or names it by key. The tests build graphs by hand or
 * from a bag header, then send them through a Request, walk them and resolve keys through the name
 * cache. The name cache and the project loader are static, so tests that use them clear them
 * before and after. Numbering and the asset map used while sharing descriptors belong to the
 * thread. Descriptors are reference counted, so a test that builds a cycle must clear the
 * dependencies to release it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Api/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace iassetdesctest {

// Finalises the header before copying the buffer out, then parses the copy in host byte order, so
// back can be read like a received request.
void reparseAssetDescs(Request& r, Request& back) {
    r.makeHeaderFinal(false);
    MemStorage stored(r.buffer().m_buffer, false);
    back.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
}

// Answers for the project loader without touching files: project P counts as loaded and others,
// such as Q, do not.
bool assetDescTestProjectsLoaded(const QXString<char>& project) {
    return project == "P";
}

CountedPointer<IAssetDesc> makeAssetDesc(const char* name, KeyAssetFile::supportedType type) {
    return CountedPointer<IAssetDesc>(new IAssetDesc(name, 1, type));
}

TEST(IAssetDescSubset, SubKeysAndEquality) {
    CountedPointer<IAssetDesc> bag = makeAssetDesc("P.Bag", KeyAssetFile::kAssetBagRuntime);
    // The empty sub-key is dropped from the subset, and building the subset also adds k1 to the
    // bag's own keys.
    IAssetDescSubset some(bag, {"k1", ""});
    EXPECT_EQ(some.m_subKeys, (std::set<QXString<char>>{"k1"}));
    EXPECT_EQ(bag->m_keys, (std::set<QXString<char>>{"k1"}));

    // Sub-keys are held in a set, so the order in which they are given does not affect equality.
    EXPECT_EQ(IAssetDescSubset(bag, {"k1", "k2"}), IAssetDescSubset(bag, {"k2", "k1"}));
    EXPECT_FALSE(IAssetDescSubset(bag, {"k1"}) == IAssetDescSubset(bag));
    const IAssetDescSubset byKey(IAssetDescKey("P.Bag", KeyAssetFile::kAssetBagRuntime), "k1");
    EXPECT_EQ(byKey, IAssetDescSubset(bag, {"k1"})) << "a key-only subset equals the found descriptor's";

    CountedPointer<IAssetDescSubset> edge(new IAssetDescSubset(bag, {"k1"}));
    bag->AddDependency("", edge);
    // This is a different object with equal content, so the edge list must compare values and not
    // pointers to reject it.
    bag->AddDependency("", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(bag, {"k1"})));
    EXPECT_EQ(bag->GetAssetDescDependencies("").size(), 1u) << "an equal subset is kept once";
    EXPECT_EQ(bag->m_keys.count(""), 0u) << "the empty key does not join the keys";
    bag->m_dependencies.clear(); // the bag depends on itself: break the cycle so that it is released
}

TEST(IAssetDesc, NameCacheFindAndProjectAssets) {
    // The cache outlives a single test, so leftovers from another one would change the counts
    // below.
    IAssetDesc::ClearNameCache();
    IAssetDesc::setProjectLoader(assetDescTestProjectsLoaded);
    IAssetDesc::Load({makeAssetDesc("P.a", KeyAssetFile::kAssetBagRuntime),
                      makeAssetDesc("P.b", KeyAssetFile::kSceneRuntime)});
    std::list<CountedPointer<IAssetDesc>> assets;
    IAssetDesc::GetProjectAssets("P", assets);
    EXPECT_EQ(assets.size(), 2u);
    IAssetDesc::Load({makeAssetDesc("P-x.c", KeyAssetFile::kAssetBagRuntime)});
    assets.clear();
    IAssetDesc::GetProjectAssets("P", assets);
    EXPECT_TRUE(assets.empty()) << "P-x.c sorts before P.a and ends the run";

    // The loader refuses Q and the cache has no Q.x, so resolving this key must throw instead of
    // inventing a descriptor.
    IAssetDescSubset unresolved(IAssetDescKey("Q.x", KeyAssetFile::kAssetBagRuntime), "");
    try {
        unresolved.GetAssetDesc();
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kCurriculumData);
        EXPECT_EQ(e.message(), "assertAssetDesc () thrown!");
    }
    IAssetDescSubset placeholder(IAssetDescKey("P.new", KeyAssetFile::kAssetBagRuntime), "");
    EXPECT_EQ(placeholder.GetAssetDesc()->m_revision, 0u) << "a loaded project gives a placeholder";
    // Both are static; left in place they would let later tests resolve names in project P.
    IAssetDesc::ClearNameCache();
    IAssetDesc::setProjectLoader(nullptr);
}

TEST(IAssetDesc, RequestWritesEachDescriptorOnceAndSharesOnRead) {
    CountedPointer<IAssetDesc> a = makeAssetDesc("P.a", KeyAssetFile::kAssetBagRuntime);
    CountedPointer<IAssetDesc> b = makeAssetDesc("P.b", KeyAssetFile::kAssetBagRuntime);
    a->AddDependency("k", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(b, {"s"})));
    b->AddDependency("", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(a))); // a cycle
    CountedPointer<IAssetDesc> none;
    Request r("Assets", "descs");
    {
        // The guard spans the four writes so that the number given to a at its first write is
        // still known at the second, which then refers back to the same descriptor. The reading
        // side needs the same span to hand out one shared object.
        ThreadFixupMapGuard outer;
        r << a << b << a << none;
    }
    Request back("Assets", "descs");
    reparseAssetDescs(r, back);
    CountedPointer<IAssetDesc> a1, b1, a2, n1;
    {
        ThreadFixupMapGuard outer;
        back >> a1 >> b1 >> a2 >> n1;
    }
    // The checks below dereference both pointers, so the test has to stop here if either is null.
    ASSERT_TRUE(a1 && b1);
    EXPECT_EQ(a1.get(), a2.get()) << "one shared object";
    EXPECT_FALSE(n1);
    EXPECT_EQ(a1->m_name, "P.a");
    EXPECT_EQ(a1->m_keys, (std::set<QXString<char>>{"k"}));
    AssetDescSubsetList& edges = a1->GetAssetDescDependencies("k");
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges.front()->m_desc.get(), b1.get());
    ASSERT_EQ(b1->GetAssetDescDependencies("").size(), 1u);
    EXPECT_EQ(b1->GetAssetDescDependencies("").front()->m_desc.get(), a1.get()) << "the cycle resolves";
    // Break the cycles so the descriptors are released.
    a->m_dependencies.clear();
    b->m_dependencies.clear();
    a1->m_dependencies.clear();
    b1->m_dependencies.clear();

    // Numbering restarts per guard and per thread.
    uint32_t first = 0, again = 0, otherThread = 0;
    {
        // In this thread b is the first object asked for and gets 1. The worker asks for a first,
        // so b gets 2 there, although the outer guard is still open: the two threads do not share
        // a map.
        ThreadFixupMapGuard guard;
        first = IAssetDesc::sm_fixup.getFixupMapKey(b.get());
        std::thread worker([&] {
            ThreadFixupMapGuard workerGuard;
            IAssetDesc::sm_fixup.getFixupMapKey(a.get());
            otherThread = IAssetDesc::sm_fixup.getFixupMapKey(b.get());
        });
        // The join must come before otherThread is read, and it also keeps the captured locals
        // alive for the worker.
        worker.join();
    }
    {
        ThreadFixupMapGuard guard;
        again = IAssetDesc::sm_fixup.getFixupMapKey(b.get());
    }
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(otherThread, 2u);
    EXPECT_EQ(again, 1u);
}

TEST(IAssetDescThreadFixupMap, AssetMapCleansApart) {
    ThreadFixupMapGuard guard;
    CountedPointer<IAssetDesc> a = makeAssetDesc("P.a", KeyAssetFile::kAssetBagRuntime);
    IAssetDesc::sm_fixup.GetAssetMap()[IAssetDescKey("P.a", KeyAssetFile::kAssetBagRuntime)] = a;
    IAssetDesc::sm_fixup.getFixupMapKey(a.get());
    // This restarts the numbering but leaves the asset map alone, so the entry for P.a survives
    // and a is numbered 1 again.
    IAssetDesc::sm_fixup.CleanThreadFixupMap();
    EXPECT_EQ(IAssetDesc::sm_fixup.GetAssetMap().size(), 1u);
    EXPECT_EQ(IAssetDesc::sm_fixup.getFixupMapKey(a.get()), 1u);
    // The test object only serves as a second distinct address, which receives number 2.
    IAssetDesc::sm_fixup.getFixupMapKey(this);
    IAssetDesc::CleanThreadFixupAssetMap();
    EXPECT_TRUE(IAssetDesc::sm_fixup.GetAssetMap().empty());
    EXPECT_EQ(IAssetDesc::sm_fixup.getFixupMapKey(this), 2u) << "the numbering stays";
    // Unlike the call before, this one also resets the numbering, so the same address now gets 1.
    IAssetDesc::CleanupThreadFixupMaps();
    EXPECT_EQ(IAssetDesc::sm_fixup.getFixupMapKey(this), 1u);
}

TEST(IAssetDesc, LoadingByType) {
    struct Case {
        KeyAssetFile::supportedType type;
        bool loadedBefore;
        bool loads;
    };
    const Case cases[] = {
        {KeyAssetFile::kFileBase, true, false},         // counts as loaded, never loads
        {KeyAssetFile::kScriptClass, true, true},       // loads without a file
        {KeyAssetFile::kAssetBagRuntime, true, true},   // no keys counts as loaded
        {KeyAssetFile::kSceneRuntime, false, false},    // not local: no stream
        {KeyAssetFile::supportedType(9), false, false}, // unknown kind
    };
    for (const Case& c : cases) {
        // The descriptor has no keys and is not marked local, so each row shows what the type
        // alone decides.
        IAssetDesc desc("lessons.intro", 3, c.type);
        // The state must be asked before LoadDependencies runs, because loading may change it.
        EXPECT_EQ(desc.IsDependenciesLoaded(), c.loadedBefore) << c.type;
        EXPECT_EQ(desc.LoadDependencies(), c.loads) << c.type;
    }
    IAssetDesc sourceBag("lessons.bag", 3, KeyAssetFile::kAssetBagSource);
    EXPECT_FALSE(sourceBag.IsDependenciesLoaded()) << "a source bag without keys is not loaded";

    IAssetDesc scene("lessons.intro", 3, KeyAssetFile::kSceneRuntime);
    // Dots in the name become directory separators under QX and the type supplies the extension.
    EXPECT_EQ(scene.GetFileVer().name, "QX\\lessons\\intro.irt");
    EXPECT_EQ(scene.GetFileVer().revision, 3u);
    IAssetDesc source("lessons.intro", 3, KeyAssetFile::kSceneSource);
    FileVer runtime;
    // A source descriptor can name its runtime counterpart: the result has the .irt path, while
    // its own GetFileVer gives a different one.
    source.GetRtFileVer(runtime);
    EXPECT_EQ(runtime.name, "QX\\lessons\\intro.irt");
    EXPECT_NE(source.GetFileVer().name, runtime.name);
}

TEST(IAssetDescSubset, RecursionEndsOnCyclesAndVisitsOnce) {
    CountedPointer<IAssetDesc> a(new IAssetDesc("Cls.A", 1, KeyAssetFile::kScriptClass));
    CountedPointer<IAssetDesc> b(new IAssetDesc("Cls.B", 2, KeyAssetFile::kScriptClass));
    // The walk skips files that are not local, so without this flag nothing would be visited; the
    // last part of the test shows that case.
    a->m_local = b->m_local = true;
    CountedPointer<IAssetDescSubset> toB(new IAssetDescSubset(b)), toA(new IAssetDescSubset(a));
    a->AddDependency("", toB);
    b->AddDependency("", toA);
    FileVerRegistry files;
    AssetDescSubsetSet visited;
    // The walk enters toA, follows its edge to toB, and from there meets toA again, which is
    // already in visited and ends the recursion. That leaves two subsets.
    toA->RecurseDependencies(files, visited);
    EXPECT_EQ(visited.size(), 2u);
    FileVer ver;
    size_t count = 0;
    // getEntryByIndex returns false past the last entry, so the index where the loop stops is the
    // number of files.
    while (files.getEntryByIndex(count, ver))
        ++count;
    EXPECT_EQ(count, 2u) << "each class file once";

    // m_local keeps its initial value here, which is the only difference that matters from the
    // descriptors above.
    CountedPointer<IAssetDescSubset> notLocal(new IAssetDescSubset(
        CountedPointer<IAssetDesc>(new IAssetDesc("Cls.C", 1, KeyAssetFile::kScriptClass))));
    AssetDescSubsetSet none;
    notLocal->RecurseDependencies(files, none);
    EXPECT_TRUE(none.empty()) << "a file that is not local adds nothing";
    a->m_dependencies.clear();
    b->m_dependencies.clear();
}

class AssetDescNameVisitor : public ASupervisorVisitor {
public:
    // Descriptors and keys go into one string, the latter with a "key " prefix, so a single
    // comparison checks the order, the kind and the number of visits.
    bool VisitAssetDesc(IAssetDesc* desc) override {
        names += desc->m_name + ";";
        return true;
    }
    bool VisitAssetDescKeySubset(IAssetDescKeySubset* key) override {
        names += "key " + key->m_name + ";";
        return true;
    }
    QXString<char> names;
};

TEST(IAssetDesc, VisitorWalksCyclesOnceAndResolvesKeys) {
    IAssetDesc::ClearNameCache();
    IAssetDesc::setProjectLoader(assetDescTestProjectsLoaded);
    CountedPointer<IAssetDesc> a = makeAssetDesc("P.a", KeyAssetFile::kAssetBagRuntime);
    CountedPointer<IAssetDesc> b = makeAssetDesc("P.b", KeyAssetFile::kAssetBagRuntime);
    IAssetDesc::Load({a, b});
    // This edge has a key but no descriptor, so the walk must find P.b through the cache that Load
    // has just filled.
    a->AddDependency("k", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(
                              IAssetDescKey("P.b", KeyAssetFile::kAssetBagRuntime), QXString<char>())));
    b->AddDependency("", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(a)));
    AssetDescNameVisitor visitor;
    std::set<void*> visited;
    IAssetDescKeySubset start("P.a", "k");
    // The start key is reported first and resolved to P.a. Its k edge leads to P.b, whose edge
    // back to P.a ends at the visited set, so each name appears once.
    start.Accept(&visitor, visited);
    EXPECT_EQ(visitor.names, "key P.a;P.a;P.b;");
    a->m_dependencies.clear();
    b->m_dependencies.clear();
    IAssetDesc::ClearNameCache();
    IAssetDesc::setProjectLoader(nullptr);
}

// A bag header whose part1 needs P.B{k1} at version 2 and part2 needs P.B{k2} at version 5, plus a class.
ByteString assetDescTestBagHeader() {
    MemStorage out(true);
    KeyAssetFile writer(out, 7, KeyAssetFile::kAssetBagRuntime);
    FileVerRegistry files;
    // Both parts depend on the same file, so the bag entries registered below are what sets them
    // apart.
    files.addOrUpdateEntry(FileVer("QX\\x.wav", 1, 0));
    writer.RegisterDependencies("part1", files);
    writer.RegisterDependencies("part2", files);
    writer.RegisterProjBag(UniqueString::Get("P"), UniqueString::Get("B"), UniqueString::Get("k1"), 2,
                           UniqueString::Get("part1"));
    writer.RegisterProjBag(UniqueString::Get("P"), UniqueString::Get("B"), UniqueString::Get("k2"), 5,
                           UniqueString::Get("part2"));
    ClsVerList classes;
    classes.emplace_back(UniqueString::Get("ui.Button"), 3, true);
    writer.RegisterClasses(classes);
    // The tables reach the storage only here, so every registration has to come before this call
    // and the copy of the buffer after it.
    writer.WriteTables();
    return out.m_buffer;
}

TEST(IAssetDesc, GraphFromHeaderSharesBagsAndRaisesRevisions) {
    const int32_t level = AppLog::sm_maxLogLevel.load();
    AppLog::setMaxLogLevel(-1); // the referenced bags are not local: their own loads log and stop
    // Without force the shared P.B descriptor ends at 5, the higher of the two requested versions.
    // With force it ends at 2, the version part1 asks for.
    for (const bool force : {false, true}) {
        ThreadFixupMapGuard guard;
        // A P.B descriptor left in the thread's asset map would be found again and carry its
        // revision into this round.
        IAssetDesc::CleanThreadFixupAssetMap();
        // Reading the header advances the stream, so each round needs a fresh one.
        MemStorage stream(assetDescTestBagHeader(), false);
        KeyAssetFile header(stream, 0, KeyAssetFile::kAssetBagRuntime);
        CountedPointer<IAssetDesc> root(new IAssetDesc("P.root", 0, KeyAssetFile::kAssetBagRuntime));
        EXPECT_TRUE(root->loadAssetDescDeps(header, stream, nullptr, force));
        EXPECT_EQ(root->m_revision, 7u) << "revision 0 takes the header's";
        EXPECT_EQ(root->m_keys, (std::set<QXString<char>>{"part1", "part2"}));
        AssetDescSubsetList& part1 = root->GetAssetDescDependencies("part1");
        AssetDescSubsetList& part2 = root->GetAssetDescDependencies("part2");
        ASSERT_EQ(part1.size(), 1u);
        ASSERT_EQ(part2.size(), 1u);
        EXPECT_EQ(part1.front()->m_desc.get(), part2.front()->m_desc.get()) << "one descriptor per bag";
        EXPECT_EQ(part1.front()->m_desc->m_revision, force ? 2u : 5u) << "force " << force;
        EXPECT_EQ(part2.front()->m_subKeys, (std::set<QXString<char>>{"k2"}));
        // Classes are not tied to a part, so the class from the header hangs under the empty key.
        AssetDescSubsetList& whole = root->GetAssetDescDependencies("");
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole.front()->m_desc->m_type, KeyAssetFile::kScriptClass);
        EXPECT_EQ(whole.front()->m_desc->m_name, "ui.Button");
        // The map holds counted references to the descriptors, so emptying it lets go of this
        // round's graph.
        IAssetDesc::CleanThreadFixupAssetMap();
    }
    AppLog::setMaxLogLevel(level);
}

} // namespace iassetdesctest
