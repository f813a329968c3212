#include <gtest/gtest.h>

#include "Supervisor/Data/AGData.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace agdatatest {

using namespace supervisortest;


using Path = AGData::KeyPath;
using Names = std::set<QXString<char>>;

int codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const IException& e) {
        return e.code();
    }
    return 0;
}

TEST(AGData, GettersCreateWhatIsMissing) {
    AGData data(5);
    EXPECT_TRUE(data.isDataNull("Lesson"));
    EXPECT_TRUE(data.getData("Lesson", "Score").isNull());
    EXPECT_TRUE(data.isDataNull("Lesson", "Score")); // created, but null
    EXPECT_FALSE(data.isDataNull("Lesson"));         // the module exists now
    EXPECT_EQ(data.getData("Lesson")->count("Score"), 1u);

    data.getData("Empty"); // present and empty
    EXPECT_FALSE(data.isDataNull("Empty"));
    EXPECT_TRUE(data.isDataNull("Empty", "x"));
    EXPECT_TRUE(data.isTransientDataNull("Lesson")); // the families are apart

    // The whole module is the stored dictionary itself.
    (*data.getData("Lesson"))["Tries"] = IVariant(3);
    EXPECT_EQ(data.getData("Lesson", "Tries").toInt32(), 3);
    EXPECT_TRUE(data.dirtyModules().empty()); // getters mark nothing
}

// Key paths reach stored data only through levels that hold dictionaries.
TEST(AGData, KeyPathsThroughMissingNumberAndDictionaryLevels) {
    struct Case {
        const char* name;
        IVariant first; // stored at Lesson.Unit before the write (null: nothing stored)
        bool stored;    // whether Lesson.Unit.Score then holds 9
        IVariant::IVariantType unitAfter;
    } cases[] = {
        {"missing level", IVariant(), false, IVariant::kNull},
        {"number level", IVariant(4), false, IVariant::kInt32},
        {"string level", IVariant("text"), false, IVariant::kString},
        {"dictionary level", dictOf({{"Other", IVariant(1)}}), true, IVariant::kDictionary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AGData data(5);
        if (!c.first.isNull())
            data.getData("Lesson", "Unit") = c.first;
        data.setData("Lesson", Path{"Unit", "Score"}, IVariant(9));
        EXPECT_EQ(data.dirtyModules(), Names{"Lesson"}); // marked even when nothing was stored
        const IVariant& unit = data.getData("Lesson", "Unit");
        EXPECT_EQ(unit.type(), c.unitAfter); // a missing level is left behind as a null entry
        if (c.stored) {
            EXPECT_EQ((*unit.toVDictionary())["Score"].toInt32(), 9);
            EXPECT_EQ(data.getData("Lesson", Path{"Unit", "Score"}).toInt32(), 9);
        } else {
            EXPECT_TRUE(data.getData("Lesson", Path{"Unit", "Score"}).isNull());
        }
    }
}

TEST(AGData, ReadsThroughAMissingLevelLandInNoStoredDictionary) {
    AGData data(5);
    IVariant& scratch = data.getData("Lesson", Path{"Unit", "Deep", "Score"});
    scratch = IVariant(7); // allowed, but has no lasting effect
    EXPECT_TRUE(data.getData("Lesson", Path{"Unit", "Deep", "Score"}).isNull());
    EXPECT_EQ(data.getData("Lesson")->size(), 1u); // only the null "Unit" entry was left behind
    EXPECT_TRUE(data.getData("Lesson", "Unit").isNull());
}

TEST(AGData, KeyPathErrors) {
    AGData data(5);
    EXPECT_EQ(codeOf([&] { data.getData("Lesson", Path{}); }), IException::kCurriculumData);
    EXPECT_EQ(codeOf([&] { data.getTransientData("Lesson", Path{}); }), IException::kCurriculumData);
    EXPECT_TRUE(data.isDataNull("Lesson")); // refused before anything was created

    // A dictionary value that holds no dictionary.
    data.getData("Lesson", "Unit") = IVariant(CountedPointer<VDictionary>());
    EXPECT_EQ(codeOf([&] { data.getData("Lesson", Path{"Unit", "Score"}); }), IException::kNotFound);

    // The setters never throw; the empty forms of the knowledge-base path setter do nothing at all.
    CapturedLog log;
    data.setData("", Path{"a"}, IVariant(1));
    data.setData("Lesson", Path{}, IVariant(1));
    EXPECT_TRUE(data.dirtyModules().empty());
    data.setTransientData("Temp", Path{}, IVariant(1));
    EXPECT_EQ(log.linesWith("Setting Temp...@T").size(), 1u);
    data.setData("Lesson", Path{"Unit", "Score"}, IVariant(1));
    EXPECT_EQ(log.linesWith("Setting Lesson...Score@K").size(), 1u);
    EXPECT_EQ(data.dirtyModules(), Names{"Lesson"}); // marked before the failure, stays marked
}

TEST(AGData, SetLogLinesNameThePlaceNeverTheValue) {
    AGData data(5);
    CapturedLog log;
    data.setData("Lesson", "Score", IVariant(1));
    EXPECT_TRUE(log.linesWith("Setting").empty()); // off by default
    data.setLogSets(true);
    data.setData("Lesson", "Score", IVariant(12345));
    data.getData("Lesson", "Unit") = dictOf({});
    data.setData("Lesson", Path{"Unit", "Score"}, IVariant(2));
    data.setTransientData("Temp", "x", IVariant(3));
    data.setTransientData("Status", "x", IVariant(4));
    data.setTransientData("Temp", Path{"a", "b"}, IVariant(5));
    EXPECT_EQ(log.linesWith("Setting Lesson.Score@K").size(), 1u);
    EXPECT_EQ(log.linesWith("Setting Lesson.Unit.Score@K").size(), 1u);
    EXPECT_EQ(log.linesWith("Setting Temp.x@T").size(), 1u);
    EXPECT_EQ(log.linesWith("Setting Temp.a.b@T").size(), 1u);
    EXPECT_TRUE(log.linesWith("Status").empty());
    EXPECT_TRUE(log.linesWith("12345").empty());
}

TEST(AGData, ConfigurationFallbacks) {
    ScopedRecordingProxies proxies;
    proxies.record.objects["ConfigData"]["Course"] = dictOf({{"Level", IVariant("A")}});
    AGData data(AuthToken(5, "tok"));
    data.loadData(5);

    EXPECT_EQ(data.getConfigData("Course", "Level").toString(), "A");
    // A single missing value falls back to key module+key of the transient module "Config".
    EXPECT_TRUE(data.isConfigDataNull("Course", "Speed"));
    EXPECT_TRUE(data.isTransientDataNull("Config")); // the test creates nothing
    data.getConfigData("Course", "Speed") = IVariant(2);
    EXPECT_EQ(data.getTransientData("Config", "CourseSpeed").toInt32(), 2);
    EXPECT_TRUE(data.isConfigDataNull("Course", "Speed"));
    // A missing module falls back to a transient module of its own.
    CountedPointer<VDictionary> fallback = data.getConfigData("Extra");
    EXPECT_EQ(fallback.get(), data.getTransientData("ConfigExtra").get());
    EXPECT_EQ(data.getConfigData("Course").get(), data.getConfigData("Course").get());
    EXPECT_EQ((*data.getConfigData("Course"))["Level"].toString(), "A");
    // No fallback: created among the configuration modules.
    data.getConfigData_NP("Extra", "Key") = IVariant(1);
    EXPECT_FALSE(data.isConfigDataNull("Extra", "Key"));
    EXPECT_TRUE(data.dirtyModules().empty());
}

TEST(AGData, ParametersByReference) {
    AGData data(5);
    CountedPointer<IActivityParameter> asset(new IActivityParameter("Bag", "Key"));
    CountedPointer<IActivityParameter> toAsset(new IActivityParameter(QXString<char>("Asset")));
    CountedPointer<IActivityParameter> toLater(new IActivityParameter(QXString<char>("Zebra")));
    CountedPointer<IActivityParameter> toMissing(new IActivityParameter(QXString<char>("Nowhere")));
    CapturedLog log;
    // In name order: "Asset" first, so "Ref" resolves; "Early" refers to "Zebra", registered after it.
    data.AddActivityParameters({{"Asset", asset}, {"Ref", toAsset}, {"Early", toLater}, {"Zebra", asset}});
    EXPECT_EQ(data.GetActivityParameter("Ref").get(), asset.get()); // the one found, not the reference
    EXPECT_FALSE(data.GetActivityParameter("Early"));
    EXPECT_EQ(log.linesWith("found.is_nil! Unexpected!").size(), 1u);
    data.AddActivityParameters({{"Missing", toMissing}});
    EXPECT_EQ(log.linesWith("found.is_nil! Unexpected!").size(), 2u);
    data.AddActivityParameters({{"Nowhere", asset}}); // registering the target later revives nothing
    EXPECT_FALSE(data.GetActivityParameter("Missing"));
    EXPECT_EQ(log.linesWith("Could not find parameter with alias of Missing").size(), 1u);
    EXPECT_FALSE(log.linesWith("Asset = Bag(Key)").empty()); // the dump of what the store holds
}

TEST(AGData, Aliases) {
    AGData data(5);
    CapturedLog log;
    data.AddAlias(CountedPointer<IAlias>());
    data.AddAlias("NoPlace", CountedPointer<IDataLocation>());
    EXPECT_EQ(log.linesWith("alias is nil!").size(), 1u);
    EXPECT_EQ(log.linesWith("Crash averted! dataLoc.is_nil()!").size(), 1u);
    EXPECT_FALSE(data.GetAlias("NoPlace"));

    data.AddAliases({{"Key", CountedPointer<IAlias>(new IAlias("Own", location("M", "k")))}});
    EXPECT_EQ(log.linesWith("Aliases not consistent! Key != Own").size(), 1u);
    EXPECT_FALSE(data.GetAlias("Key"));
    ASSERT_TRUE(data.GetAlias("Own"));
    EXPECT_EQ(data.GetAlias("Own")->key(), "k");
    data.AddAlias("Own", location("M", "other"));
    EXPECT_EQ(data.GetAlias("Own")->key(), "other"); // replaced
    EXPECT_TRUE(data.RemoveAlias("Own"));
    EXPECT_FALSE(data.RemoveAlias("Own"));
}

TEST(AGData, ClearActivitySpecificDataErasesOnlyTheOptions) {
    AGData data(5);
    data.setTransientData("Scenes", "Options", IVariant(1));
    data.setTransientData("Scenes", "Other", IVariant(2));
    data.setTransientData("Else", "Options", IVariant(3));
    data.clearActivitySpecificData();
    EXPECT_TRUE(data.isTransientDataNull("Scenes", "Options"));
    EXPECT_FALSE(data.isTransientDataNull("Scenes", "Other"));
    EXPECT_FALSE(data.isTransientDataNull("Else", "Options"));
}

TEST(AGData, EraseOperations) {
    ScopedRecordingProxies proxies;
    AGData data(AuthToken(5, "tok"));
    data.eraseData("Lesson", "Score"); // absent: nothing
    EXPECT_TRUE(data.dirtyModules().empty());
    data.getData("Lesson", "Score") = IVariant(1);
    data.eraseData("Lesson", "Score");
    EXPECT_EQ(data.dirtyModules(), Names{"Lesson"});
    data.setTransientData("Temp", "x", IVariant(1));
    data.eraseTransientData("Temp", "x");
    data.getData("Other", "k") = IVariant(1);
    data.eraseAllData_XXX(); // every module emptied and saved
    EXPECT_TRUE(data.dirtyModules().empty());
    EXPECT_EQ(proxies.record.saved.size(), 2u);
    EXPECT_TRUE(proxies.record.saved["Other"].toVDictionary()->empty());
    data.setTransientData("Temp", "x", IVariant(1));
    data.eraseAllTransientData_XXX();
    EXPECT_TRUE(data.isTransientDataNull("Temp"));
    data.getConfigData_NP("C", "k");
    data.eraseAllConfigData_XXX();
    EXPECT_TRUE(data.moduleNames(IDataLocation::kConfig).empty());
}

} // namespace agdatatest
