#include <gtest/gtest.h>

#include <thread>

#include "Net/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Api/ASupervisorVisitor.h"
#include "Utils/Values/IException.h"

namespace iassetdesctest {

void reparseAssetDescs(Request& r, Request& back) {
    r.makeHeaderFinal(false);
    MemStorage stored(r.buffer().m_buffer, false);
    back.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
}

bool assetDescTestProjectsLoaded(const QXString<char>& project) {
    return project == "P";
}

CountedPointer<IAssetDesc> makeAssetDesc(const char* name, KeyAssetFile::supportedType type) {
    return CountedPointer<IAssetDesc>(new IAssetDesc(name, 1, type));
}

TEST(IAssetDescSubset, SubKeysAndEquality) {
    CountedPointer<IAssetDesc> bag = makeAssetDesc("P.Bag", KeyAssetFile::kAssetBagRuntime);
    IAssetDescSubset some(bag, {"k1", ""});
    EXPECT_EQ(some.m_subKeys, (std::set<QXString<char>>{"k1"}));
    EXPECT_EQ(bag->m_keys, (std::set<QXString<char>>{"k1"}));

    EXPECT_EQ(IAssetDescSubset(bag, {"k1", "k2"}), IAssetDescSubset(bag, {"k2", "k1"}));
    EXPECT_FALSE(IAssetDescSubset(bag, {"k1"}) == IAssetDescSubset(bag));
    const IAssetDescSubset byKey(IAssetDescKey("P.Bag", KeyAssetFile::kAssetBagRuntime), "k1");
    EXPECT_EQ(byKey, IAssetDescSubset(bag, {"k1"})) << "a key-only subset equals the found descriptor's";

    CountedPointer<IAssetDescSubset> edge(new IAssetDescSubset(bag, {"k1"}));
    bag->AddDependency("", edge);
    bag->AddDependency("", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(bag, {"k1"})));
    EXPECT_EQ(bag->GetAssetDescDependencies("").size(), 1u) << "an equal subset is kept once";
    EXPECT_EQ(bag->m_keys.count(""), 0u) << "the empty key does not join the keys";
}

TEST(IAssetDesc, NameCacheFindAndProjectAssets) {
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
        ThreadFixupMapGuard guard;
        first = IAssetDesc::sm_fixup.getFixupMapKey(b.get());
        std::thread worker([&] {
            ThreadFixupMapGuard workerGuard;
            IAssetDesc::sm_fixup.getFixupMapKey(a.get());
            otherThread = IAssetDesc::sm_fixup.getFixupMapKey(b.get());
        });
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
    IAssetDesc::sm_fixup.CleanThreadFixupMap();
    EXPECT_EQ(IAssetDesc::sm_fixup.GetAssetMap().size(), 1u);
    EXPECT_EQ(IAssetDesc::sm_fixup.getFixupMapKey(a.get()), 1u);
    IAssetDesc::sm_fixup.getFixupMapKey(this);
    IAssetDesc::CleanThreadFixupAssetMap();
    EXPECT_TRUE(IAssetDesc::sm_fixup.GetAssetMap().empty());
    EXPECT_EQ(IAssetDesc::sm_fixup.getFixupMapKey(this), 2u) << "the numbering stays";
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
        IAssetDesc desc("lessons.intro", 3, c.type);
        EXPECT_EQ(desc.IsDependenciesLoaded(), c.loadedBefore) << c.type;
        EXPECT_EQ(desc.LoadDependencies(), c.loads) << c.type;
    }
    IAssetDesc sourceBag("lessons.bag", 3, KeyAssetFile::kAssetBagSource);
    EXPECT_FALSE(sourceBag.IsDependenciesLoaded()) << "a source bag without keys is not loaded";

    IAssetDesc scene("lessons.intro", 3, KeyAssetFile::kSceneRuntime);
    EXPECT_EQ(scene.GetFileVer().name, "QX\\lessons\\intro.irt");
    EXPECT_EQ(scene.GetFileVer().revision, 3u);
    IAssetDesc source("lessons.intro", 3, KeyAssetFile::kSceneSource);
    FileVer runtime;
    source.GetRtFileVer(runtime);
    EXPECT_EQ(runtime.name, "QX\\lessons\\intro.irt");
    EXPECT_NE(source.GetFileVer().name, runtime.name);
}

TEST(IAssetDescSubset, RecursionEndsOnCyclesAndVisitsOnce) {
    CountedPointer<IAssetDesc> a(new IAssetDesc("Cls.A", 1, KeyAssetFile::kScriptClass));
    CountedPointer<IAssetDesc> b(new IAssetDesc("Cls.B", 2, KeyAssetFile::kScriptClass));
    a->m_local = b->m_local = true;
    CountedPointer<IAssetDescSubset> toB(new IAssetDescSubset(b)), toA(new IAssetDescSubset(a));
    a->AddDependency("", toB);
    b->AddDependency("", toA);
    FileVerRegistry files;
    AssetDescSubsetSet visited;
    toA->RecurseDependencies(files, visited);
    EXPECT_EQ(visited.size(), 2u);
    FileVer ver;
    size_t count = 0;
    while (files.getEntryByIndex(count, ver))
        ++count;
    EXPECT_EQ(count, 2u) << "each class file once";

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
    a->AddDependency("k", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(
                              IAssetDescKey("P.b", KeyAssetFile::kAssetBagRuntime), QXString<char>())));
    b->AddDependency("", CountedPointer<IAssetDescSubset>(new IAssetDescSubset(a)));
    AssetDescNameVisitor visitor;
    std::set<void*> visited;
    IAssetDescKeySubset start("P.a", "k");
    start.Accept(&visitor, visited);
    EXPECT_EQ(visitor.names, "key P.a;P.a;P.b;");
    a->m_dependencies.clear();
    b->m_dependencies.clear();
    IAssetDesc::ClearNameCache();
    IAssetDesc::setProjectLoader(nullptr);
}

} // namespace iassetdesctest
