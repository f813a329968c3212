/*
 * Exercises an object that carries aliases, values, parameters and asset keys and applies them to
 * an AGData store. Values reach the store through aliases, so aliases have to be applied first.
 * Asset keys are turned into downloads by a fake factory on the first apply or fetch that
 * succeeds, and later calls reuse them. The last test sends an object through a request stream and
 * reads it back.
 */
#include <gtest/gtest.h>

#include "Res/Manager/ManagerTestSupport.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Model/MAssetAware.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"

namespace massetawaretest {

using namespace modeltest;
using supervisortest::location;
using Aware = CountedPointer<MAssetAware>;

TEST(MAssetAware, AppliesAliasesThenParametersThenValues) {
    AGData data(3);
    Aware aware(new MAssetAware());
    aware->AddAlias("score", location("Lesson", "score"));
    aware->AddAlias("", location("Lesson", "x"));
    // A null location is accepted here, and applyData below still succeeds.
    aware->AddAlias("none", CountedPointer<IDataLocation>());
    aware->AddValue("score", "2 + 3");
    aware->AddValue("score", "40 + 2"); // the second one with a name wins
    aware->AddValue("unaliased", "7");
    aware->AddValue("broken", "(((");
    // This alias is put into the store directly and 9 is written beforehand, so the broken
    // expression has a place to land and an unwanted write would show.
    data.AddAlias("broken", location("Lesson", "broken"));
    data.getData("Lesson", "broken") = IVariant(9);
    CountedPointer<IActivityParameter> first(new IActivityParameter("Bag.One", "k1"));
    CountedPointer<IActivityParameter> second(new IActivityParameter("Bag.Two", "k2"));
    aware->AddParameter("p", first);
    aware->AddParameter("p", second); // the first one with a name stays

    IAssetPrediction prediction;
    EXPECT_TRUE(aware->applyData(data, false, prediction));
    // Values reach the store only through a same-named alias, which the object's own aliases supply.
    EXPECT_EQ(data.getData("Lesson", "score").toInt32(), 42);
    EXPECT_FALSE(data.GetAlias("unaliased"));
    // A value that does not compute leaves the data as it was.
    EXPECT_EQ(data.getData("Lesson", "broken").toInt32(), 9);
    // Asserted because the next line dereferences the parameter.
    ASSERT_TRUE(data.GetActivityParameter("p"));
    EXPECT_EQ(data.GetActivityParameter("p")->getBagName(), "Bag.One");
}

TEST(MAssetAware, MissingAliasesAndValuesAreLoggedOnlyWithTheLoggingFlag) {
    ScopedHost host;
    testsupport::LogCapture log;
    AGData data(3);
    Aware aware(new MAssetAware());
    aware->AddValue("lonely", "1");
    // The map is filled by hand to give a name a null value.
    MAssetAware::ValueMap withNull{{"gone", CountedPointer<IActivityValue>()}};
    // Both objects are first applied with the flag off; the same two calls are then repeated with
    // it on, so the flag is the only difference.
    aware->ApplyActivityValues(data);
    Aware nulls(new MAssetAware());
    nulls->AddValues(withNull);
    nulls->ApplyActivityValues(data);
    EXPECT_TRUE(log.matching("Got NULL").empty());
    data.setLogSets(true);
    aware->ApplyActivityValues(data);
    nulls->ApplyActivityValues(data);
    EXPECT_EQ(log.matching("Got NULL IDataLocation for value: lonely").size(), 1u);
    EXPECT_EQ(log.matching("Got NULL IActivityValue for value: gone").size(), 1u);
    // One dump for each logged miss: the value without an alias and the null value.
    EXPECT_EQ(host.host->calls, (std::vector<std::string>{"dumpStartTags", "dumpStartTags"}));
}

TEST(MAssetAware, GetAssetsAppendsKeysThenOwnParameters) {
    Aware aware(new MAssetAware());
    EXPECT_FALSE(aware->HasAssets());
    CountedPointer<IActivityParameter> own(new IActivityParameter("Proj.Bag", "key"));
    // Built from a name alone, with no bag and key of its own, so it adds nothing to the asset
    // list below.
    CountedPointer<IActivityParameter> reference(new IActivityParameter(QXString<char>("other")));
    CountedPointer<IActivityParameter> missing;
    aware->AddParameter("b", own);
    aware->AddParameter("a", reference);
    aware->AddParameter("c", missing);
    EXPECT_TRUE(aware->HasAssets()) << "parameters alone count as assets";
    aware->AddAsset(IAssetDescKeySubset("Proj.Scene", KeyAssetFile::kSceneRuntime));
    // The same key a second time; it appears only once in the result.
    aware->AddAsset(IAssetDescKeySubset("Proj.Scene", KeyAssetFile::kSceneRuntime));
    // The list starts with an entry to show that GetAssets appends and does not clear.
    MAssetAware::AssetKeyList list{IAssetDescKeySubset("Earlier.One", KeyAssetFile::kFileBase)};
    aware->GetAssets(list);
    // One earlier entry, one scene key and one parameter with its own bag make 3; the reference
    // and the null parameter are skipped.
    ASSERT_EQ(list.size(), 3u);
    auto it = list.begin();
    EXPECT_EQ((it++)->m_name, "Earlier.One");
    EXPECT_EQ((it++)->m_name, "Proj.Scene");
    EXPECT_EQ(it->m_name, "Proj.Bag");
    EXPECT_EQ(it->m_subKey, "key");
}

class AssetDownloads : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        // The base set-up runs first, before its m_dir and m_config are used below.
        StoreManagerFixture::SetUp();
        set("packStore", "path", (m_dir / "packs").c_str());
        set("remote1", "type", "recordRemote");
        // Registered last, once both stores named in the path have their settings.
        AssetStoreMgr::registerPath(AssetStoreMgr::sm_defaultSearchPath, "packStore remote1", m_config);
    }
};

TEST_F(AssetDownloads, BuiltOnceFromKeysWithPacksMissesLoggedAndSkipped) {
    // Pack paths use a slash where asset names use a dot, so Proj.Scene is looked up as
    // Proj/Scene. Proj/Absent is left out on purpose.
    managertest::packs().existingPacks = {"Proj/Scene", "Proj/Bag", "Proj/NoDownload"};
    FakeDownloadFactory factory;
    // This pack exists but the factory will not make its download, which is a different failure
    // from a missing pack.
    factory.refused = {"Proj.NoDownload"};
    testsupport::LogCapture log;
    AGData data(1);
    Aware aware(new MAssetAware());
    aware->AddAsset(IAssetDescKeySubset("Proj.Scene", KeyAssetFile::kSceneRuntime));
    aware->AddAsset(IAssetDescKeySubset("Proj.Bag", "colours"));
    // Without a dot the name cannot be split into its parts, so the key is dropped before the
    // factory is asked.
    aware->AddAsset(IAssetDescKeySubset("NoDot", KeyAssetFile::kFileBase));
    aware->AddAsset(IAssetDescKeySubset("Proj.Absent", KeyAssetFile::kFileBase));
    aware->AddAsset(IAssetDescKeySubset("Proj.NoDownload", KeyAssetFile::kFileBase));
    EXPECT_FALSE(aware->IsReady()) << "nothing built yet";

    IAssetPrediction prediction;
    // Three of the five keys fail, yet the call succeeds because two downloads could be made.
    EXPECT_TRUE(aware->applyData(data, false, prediction));
    // NoDot and Proj.Absent never get as far as the factory. A plain string subkey is appended to
    // the name, as in Proj.Bag.colours.
    EXPECT_EQ(factory.requests,
              (std::vector<std::string>{"Proj.Scene", "Proj.Bag.colours", "Proj.NoDownload"}));
    // Three requests less the refused one leave 2.
    EXPECT_EQ(prediction.downloads().size(), 2u);
    EXPECT_TRUE(factory.made["Proj.Scene"]->priorities.empty()) << "predicting never fetches";
    EXPECT_EQ(log.matching("Could not parse asset name for download: NoDot").size(), 1u);
    EXPECT_EQ(log.matching("referencing an asset that doesn't exist: Proj.Absent").size(), 1u);
    EXPECT_EQ(
        log.matching("Could not download asset that was referenced from routing: Proj.NoDownload").size(),
        1u);

    // Fetching reuses the downloads built by applyData and hands them the priority 4.
    EXPECT_TRUE(aware->FetchData(data, 4));
    EXPECT_EQ(factory.made["Proj.Scene"]->priorities, std::vector<int>{4});
    EXPECT_EQ(factory.requests.size(), 3u) << "built once";
    factory.made["Proj.Bag.colours"]->error = true;
    EXPECT_FALSE(aware->IsReady());
    aware->AbortFetch();
    // The abort still reaches this download although the other one is in error.
    EXPECT_EQ(factory.made["Proj.Scene"]->aborts, 1);
}

TEST_F(AssetDownloads, TheEmptyDownloadWhenNothingIsMadeAndNoNullStored) {
    FakeDownloadFactory factory;
    // The factory now refuses even the empty download, which is asked for when no key yields one.
    factory.emptyRefused = true;
    AGData data(1);
    Aware aware(new MAssetAware());
    aware->AddAsset(IAssetDescKeySubset("Proj.Absent", KeyAssetFile::kFileBase));
    // The only key has no pack, so the empty download is requested; that is refused too, and the
    // fetch fails.
    EXPECT_FALSE(aware->FetchData(data, 1));
    EXPECT_TRUE(aware->assetDownloads().empty()) << "a null download is never stored";
    // A failed build is not remembered, so this call asks the factory again.
    EXPECT_FALSE(aware->applyData(data, true, IAssetPrediction::dummy));
    factory.emptyRefused = false;
    EXPECT_TRUE(aware->FetchData(data, 1)) << "the next call builds again";
    // Two refused requests, from FetchData and applyData, and then the one that succeeds.
    EXPECT_EQ(factory.requests, (std::vector<std::string>{"empty", "empty", "empty"}));
    EXPECT_TRUE(aware->IsReady());
}

TEST(MAssetAware, StreamKeepsTheFirstOfTwoEqualNames) {
    Aware aware(new MAssetAware());
    aware->AddAlias("a", location("Lesson", "a"));
    aware->AddValue("v", "{a} + 1");
    aware->AddAsset(IAssetDescKeySubset("Proj.Bag", "k"));
    CountedPointer<IActivityParameter> parameter(new IActivityParameter("Proj.Bag", "k"));
    aware->AddParameter("p", parameter);
    // The first function writes and the second reads the same stream, so both must handle the two
    // objects in the same order.
    supervisortest::throughRequest(
        [&](Request& r) {
            // Named from the request's side: streamIn writes the object into the request and
            // streamOut reads it back.
            aware->streamIn(r);
            // A hand-made stream whose value map names "v" twice.
            r.writeCount(Request::kMap, 0);
            // The counts must follow the order in which streamOut reads: a map, the value map, a
            // vector and a last map. Only the value map has entries.
            r.writeCount(Request::kMap, 2);
            r << QXString<char>("v") << CountedPointer<IActivityValue>(new IActivityValue("v", "first"));
            // AddValue lets the later of two equal names win, but reading a stream keeps the
            // earlier one.
            r << QXString<char>("v") << CountedPointer<IActivityValue>(new IActivityValue("v", "second"));
            r.writeCount(Request::kVector, 0);
            r.writeCount(Request::kMap, 0);
        },
        [&](Request& r) {
            Aware back(new MAssetAware());
            back->streamOut(r);
            MAssetAware::ValueMap values;
            back->getValues(values);
            // Asserted first because indexing a map with an absent name would insert a null value
            // and then dereference it.
            ASSERT_EQ(values.count("v"), 1u);
            EXPECT_EQ(values["v"]->expression(), "{a} + 1");
            ASSERT_EQ(back->getAssets().size(), 1u);
            EXPECT_EQ(back->getAssets().front().m_subKey, "k");
            MAssetAware::ParameterMap parameters;
            back->getParameters(parameters);
            EXPECT_EQ(parameters.count("p"), 1u);
            Aware twice(new MAssetAware());
            twice->streamOut(r);
            // values still holds the entry read from back, so finding "first" below also shows
            // that getValues replaces what was stored under the same name.
            twice->getValues(values);
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values["v"]->expression(), "first");
        });
}

} // namespace massetawaretest
