/*
 * Checks how activity definitions are streamed, fetch their assets, accept visitors and are
 * assigned. Reading looks up the streamed type name in a static registry, which the fixture
 * rebuilds for each test together with the action registry. Most tests start from one sample
 * definition, write it in the first callback of throughRequest and read it in the second, often
 * followed by a sentinel number that comes out right only if the reader consumed exactly the
 * definition's own fields. The download test uses a fake factory that records requests and can
 * refuse them.
 */
#include <gtest/gtest.h>

#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace aactivitydefinitiontest {

using namespace modeltest;
using Definition = CountedPointer<AActivityDefinition>;
using ActivityDefinition = CountedPointer<IActivityDefinition>;

class Definitions : public ::testing::Test {
protected:
    void SetUp() override {
        // Only this file's definition kinds: a test that ran before may have registered the graph's ("G").
        AActivityDefinitionFactory::ClearFactories();
        registerActivityDefinitionFactories();
        // made() creates its "scene" action by name, so the action registry has to be filled too.
        AGActionLoader::LoadFactories();
    }
    void TearDown() override {
        AActivityDefinitionFactory::ClearFactories();
        AAGActionFactory::ClearFactories();
    }
    // Builds the sample whose values the tests expect back: oid 31, the description "about " plus
    // the name, and a "scene" action aimed at "Shapes".
    static ActivityDefinition made(const char* name) {
        ActivityDefinition definition(new IActivityDefinition(name, "about " + QXString<char>(name), 31));
        definition->AddAsset(IAssetDescKeySubset("Proj.Scene", KeyAssetFile::kSceneRuntime));
        definition->AddAsset(IAssetDescKeySubset("Proj.Bag", "colours"));
        // The same key again on purpose: three AddAsset calls leave two assets, which the round
        // trip counts.
        definition->AddAsset(IAssetDescKeySubset("Proj.Bag", "colours"));
        CountedPointer<AAGAction> action = AAGActionFactory::Create("scene");
        action->setTarget("Shapes");
        definition->SetAction(action);
        return definition;
    }
};

TEST_F(Definitions, ASharedDefinitionIsWrittenOnceAndReadsBackAsOne) {
    ActivityDefinition shared = made("Count");
    shared->setDefer(true);
    supervisortest::throughRequest(
        [&](Request& r) {
            // The guard spans all the references of this side, so the second write of the shared
            // definition can shrink to its key. The reader holds one in the same way, to match
            // that key to the object it has already read.
            ThreadFixupMapGuard guard;
            r << Definition(shared) << Definition() << Definition(shared) << 77u;
        },
        [&](Request& r) {
            ThreadFixupMapGuard guard;
            // The middle pointer starts out filled, so finding it empty later proves that reading
            // a null reference clears it.
            Definition first, none(made("x")), second;
            r >> first >> none >> second;
            EXPECT_FALSE(none);
            ASSERT_TRUE(first);
            // Pointer equality, not equal contents: both references must lead to one object.
            EXPECT_EQ(first.get(), second.get());
            auto* read = dynamic_cast<IActivityDefinition*>(first.get());
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->oid(), 31u);
            EXPECT_EQ(read->name(), "Count");
            EXPECT_EQ(read->description(), "about Count");
            EXPECT_EQ(read->nodeType(), "Activity");
            EXPECT_TRUE(read->defer());
            // The two flags are separate. defer was set before writing and survives the trip,
            // while isDeferred stays false because this definition came with its assets and
            // action.
            EXPECT_FALSE(read->isDeferred());
            MAssetAware::AssetKeyList assets;
            read->GetAssets(assets);
            ASSERT_EQ(assets.size(), 2u) << "an equal asset is added once";
            EXPECT_EQ(assets.back().m_subKey, "colours");
            ASSERT_TRUE(read->action());
            EXPECT_EQ(read->action()->typeName(), "scene");
            EXPECT_EQ(read->action()->target(), "Shapes");
            unsigned sentinel = 0;
            r >> sentinel;
            EXPECT_EQ(sentinel, 77u) << "the second reference is the key alone";
        });
}

TEST_F(Definitions, ADeferredDefinitionStreamsSixFields) {
    supervisortest::throughRequest(
        [&](Request& r) {
            // Written by hand to pin the layout: key 1 and type name "A", then the six fields oid
            // 9, name, description, node type, defer (false) and deferred (true). No assets or
            // action follow when the last flag is true.
            r << 1u << QXString<char>("A") << 9u << QXString<char>("Later") << QXString<char>("d")
              << QXString<char>("Activity") << false << true;
            r << 77u; // what follows the reference belongs to someone else
        },
        [&](Request& r) {
            Definition read;
            r >> read;
            auto* definition = dynamic_cast<IActivityDefinition*>(read.get());
            ASSERT_NE(definition, nullptr);
            EXPECT_TRUE(definition->isDeferred());
            // Having no assets is not the cause: a plain definition without assets reports ready
            // in the download test. Here the deferred flag makes the difference.
            EXPECT_FALSE(definition->IsReady());
            EXPECT_FALSE(definition->action());
            EXPECT_FALSE(definition->HasAssets());
            unsigned after = 0;
            r >> after;
            EXPECT_EQ(after, 77u);
            // Written again, it is the same six fields.
            supervisortest::throughRequest([&](Request& w) { w << read << 55u; },
                                           [&](Request& back) {
                                               unsigned key = 0, oid = 0;
                                               QXString<char> type, name, description, nodeType;
                                               // deferred starts as the opposite of the expected
                                               // value, so the check passes only if the flag was
                                               // really read.
                                               bool defer = true, deferred = false;
                                               back >> key >> type >> oid >> name >> description >>
                                                   nodeType >> defer >> deferred;
                                               EXPECT_EQ(type, "A");
                                               EXPECT_TRUE(deferred);
                                               unsigned sentinel = 0;
                                               back >> sentinel;
                                               EXPECT_EQ(sentinel, 55u);
                                           });
            // Both Accept calls share this set. The first walk enters the definition, the second
            // finds it there and skips the visitor, so the count stays at 1.
            std::set<void*> visited;
            struct Counting : ASupervisorVisitor {
                bool VisitAssetDesc(IAssetDesc*) override { return true; }
                bool VisitActivityDefinition(IActivityDefinition*) override { return ++definitions, true; }
                int definitions = 0;
            } visitor;
            definition->Accept(&visitor, visited);
            definition->Accept(&visitor, visited);
            EXPECT_EQ(visitor.definitions, 1) << "no action to reach, and once per walk";
        });
}

TEST_F(Definitions, UnknownTypeNamesAndMismatchedReadsFail) {
    // Key and type name are enough, since the read fails at the name lookup before it needs
    // further fields. "G" is unknown because SetUp cleared the registry.
    supervisortest::throughRequest([&](Request& r) { r << 1u << QXString<char>("G"); },
                                   [&](Request& r) {
                                       Definition read;
                                       // A try block instead of EXPECT_THROW, because the code and
                                       // the exact message are checked as well.
                                       try {
                                           r >> read;
                                           ADD_FAILURE();
                                       } catch (const IException& e) {
                                           EXPECT_EQ(e.code(), IException::kInvalidArgument);
                                           EXPECT_EQ(e.message(), "G is not a registered factory!");
                                       }
                                   });
}

TEST_F(Definitions, DownloadsAreBuiltOnceAndTheEmptyOneStandsInForNone) {
    FakeDownloadFactory factory;
    testsupport::LogCapture log;
    AGData data(1);
    ActivityDefinition bare(new IActivityDefinition());
    EXPECT_TRUE(bare->IsReady());
    // With no assets there is nothing to wait for, so the fetch succeeds at once and asks the
    // factory for nothing.
    EXPECT_TRUE(bare->FetchData(data, 1));
    EXPECT_TRUE(factory.requests.empty());

    ActivityDefinition definition = made("Count");
    // Names with no dot or with two dots cannot be split for a download. Each is logged and
    // skipped without stopping the other assets.
    definition->AddAsset(IAssetDescKeySubset("NoDot", KeyAssetFile::kFileBase));
    definition->AddAsset(IAssetDescKeySubset("a.b.c", KeyAssetFile::kFileBase));
    // A refused name is still requested, but yields no download and is logged.
    factory.refused = {"Proj.Scene"};
    EXPECT_FALSE(definition->IsReady());
    definition->CreateAssetGroupDesc(data);
    // The repeated call must add neither requests nor log lines, which the counts below confirm.
    definition->CreateAssetGroupDesc(data);
    // Four distinct assets lead to two requests: the two unparsable names drop out, and the bag's
    // sub key is appended as a third part, giving "Proj.Bag.colours".
    EXPECT_EQ(factory.requests, (std::vector<std::string>{"Proj.Scene", "Proj.Bag.colours"}));
    EXPECT_EQ(log.matching("could not parse asset name for download! NoDot").size(), 1u);
    EXPECT_EQ(log.matching("could not parse asset name for download! a.b.c").size(), 1u);
    EXPECT_EQ(log.matching("referenced from routing: Proj.Scene").size(), 1u);
    // The downloads exist now but have not been fetched, so the definition is still not ready.
    EXPECT_FALSE(definition->IsReady());
    definition->AbortFetch();
    EXPECT_EQ(factory.made["Proj.Bag.colours"]->aborts, 1);
    // The abort does not prevent a later fetch, and the refused scene does not hold it back: the
    // bag is the one download left. The second argument reaches it as its priority, here 2.
    EXPECT_TRUE(definition->FetchData(data, 2));
    EXPECT_EQ(factory.made["Proj.Bag.colours"]->priorities, std::vector<int>{2});
    EXPECT_TRUE(definition->IsReady());

    // None of the assets yields a download: the empty download, always downloaded; none while refused.
    ActivityDefinition lonely(new IActivityDefinition());
    lonely->AddAsset(IAssetDescKeySubset("Proj.Scene", KeyAssetFile::kSceneRuntime));
    factory.emptyRefused = true;
    EXPECT_FALSE(lonely->FetchData(data, 1));
    // The failed attempt stores nothing, so the next FetchData can ask again and receive the empty
    // download.
    EXPECT_TRUE(lonely->assetDownloads().empty());
    factory.emptyRefused = false;
    EXPECT_TRUE(lonely->FetchData(data, 1));
    EXPECT_TRUE(lonely->IsReady());
}

TEST_F(Definitions, TypedReferencesFillInPlaceOrRefuseOtherKinds) {
    ActivityDefinition source = made("Typed");
    supervisortest::throughRequest(
        [&](Request& r) {
            // No fixup guard is open here, unlike in the sharing test. The second read has to fill
            // an object of its own instead of pointing to the first one.
            r << source << source;
            // A third reference laid out by hand in the same field order, with a type name that
            // the typed reader must reject.
            r << 1u << QXString<char>("Other") << 4u << QXString<char>("n") << QXString<char>("d")
              << QXString<char>("AG") << false << false;
        },
        [&](Request& r) {
            ActivityDefinition fresh;
            r >> fresh;
            ASSERT_TRUE(fresh);
            EXPECT_EQ(fresh->name(), "Typed");
            ActivityDefinition existing(new IActivityDefinition());
            IActivityDefinition* before = existing.get();
            r >> existing;
            EXPECT_EQ(existing.get(), before) << "filled in place";
            EXPECT_EQ(existing->action()->target(), "Shapes");
            // A kind registered under another name is refused by the typed reader.
            class OtherDefinition : public AActivityDefinition {
            public:
                OtherDefinition() : AActivityDefinition("AG") {}
                bool isGraph() const override { return true; }
                const char* streamtype() const override { return "Other"; }
                void Accept(ASupervisorVisitor*, std::set<void*>&) override {}
            };
            class OtherFactory : public AActivityDefinitionFactory {
            public:
                CountedPointer<AActivityDefinition> Create() const override {
                    return CountedPointer<AActivityDefinition>(new OtherDefinition());
                }
                // This must equal the type name in the stream. The lookup then succeeds, and the
                // read fails over the kind of object instead of over an unknown name.
                const char* type() const override { return "Other"; }
            };
            // Has to happen before the read below. The test keeps no pointer to the factory, and
            // TearDown clears the registry.
            AActivityDefinitionFactory::RegisterFactory(new OtherFactory());
            ActivityDefinition other;
            try {
                r >> other;
                ADD_FAILURE();
            } catch (const IException& e) {
                // This code separates a wrong kind from an unregistered name, which gives
                // kInvalidArgument in the test above.
                EXPECT_EQ(e.code(), IException::kCurriculumData) << e.toString();
            }
        });
}

TEST_F(Definitions, AssignmentKeepsTheUserId) {
    ActivityDefinition source = made("Source");
    source->UserId(5);
    IActivityDefinition target;
    // The two user ids differ, 5 and 9, so a copied id would show.
    target.UserId(9);
    // The cast selects the assignment operator of the base class. Name and oid 31 come over from
    // the source, while the target keeps its own user id 9.
    static_cast<AActivityDefinition&>(target) = *source;
    EXPECT_EQ(target.name(), "Source");
    EXPECT_EQ(target.oid(), 31u);
    EXPECT_EQ(target.UserId(), 9u);
}

} // namespace aactivitydefinitiontest
