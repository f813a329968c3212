// The learner data natives on a real store through the script machine: the store's edge cases as one table,
// aliases, parameters (chains that loop or run long included), out-of-band values, wipes, and the handles of
// values and modules once they left the store.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "Supervisor/Data/AGData.h"
#include "Supervisor/SuperNativesTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Values/VDictionary.h"

namespace datanativestest {

using supernativestest::ScriptMachine;
using Kind = ScriptHandles::Kind;
using Lookup = NativeInterface::NativeResource::Lookup;

// Gives each test a fresh script machine and a fresh store, with the store's handle registered in
// that machine. Natives are called with integer handles, as a script would call them, and the
// results are compared with the store seen directly from C++.
class DataNatives : public ::testing::Test {
protected:
    void SetUp() override { m_handle = handleOf(*m_data); }
    // Marks the store as held by scripts before its handle goes out. The cast fixes which base's
    // address is registered under kDataStore, because the table deals in untyped pointers.
    int32_t handleOf(AGData& store) {
        store.markHeldByScripts();
        return m.bridge().m_resources.getHandle(static_cast<supapi::DataStore*>(&store), ScriptHandles::kDataStore);
    }
    // Static-form natives of com.orrindal.Data with the store's handle first.
    uint32_t data(const char* method, std::vector<uint32_t> args) {
        // m_handle is read at the time of the call, so a test can point all later calls at another
        // store, or at none, by changing that field.
        args.insert(args.begin(), uint32_t(m_handle));
        return m.call("Data", method, args);
    }
    uint32_t s(const std::string& text) { return m.str(text); }
    // Reports only the state of a handle, such as kDead once its target is gone; the pointer found
    // is dropped.
    Lookup lookup(int32_t handle, Kind kind) {
        void* out = nullptr;
        return m.bridge().m_resources.lookup(handle, kind, out);
    }
    // Gives the stored value behind a variant handle, not a copy, so assigning through the result
    // changes the store. The result can be null and needs checking where the handle may name
    // nothing.
    IVariant* cell(uint32_t handle) {
        return static_cast<IVariant*>(m.bridge().m_resources.getPointer<ScriptHandles::kVariant>(int32_t(handle)));
    }
    // A com.orrindal.Data object over `handle`.
    uint32_t dataObject(int32_t handle) {
        // Needed for the natives that take a script object as receiver instead of the bare store
        // handle, such as the wipes.
        return uint32_t(m.m_machine.NewObj(supernativestest::nm("com.orrindal.Data"), true, IVariant(handle)));
    }

    // Declared before the store, so it is destroyed after it: when a test ends, the store lets go
    // of its values while the machine still exists.
    ScriptMachine m;
    CountedPointer<AGData> m_data{new AGData(7)};
    int32_t m_handle = 0;
};

TEST_F(DataNatives, TheStoresEdgeCases) {
    AGData& d = *m_data;
    // The checks run in table order on one shared store, so state carries over. The configuration
    // check needs to find no configuration module yet, and the last check expects the module M
    // made by the first.
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"getVariant of a key never written: a null value, the module dirty, the key made",
         [&] {
             const uint32_t v = data("getVariant", {s("M"), s("fresh")});
             // An ASSERT inside a check leaves only that lambda, so the remaining rows still run.
             ASSERT_NE(v, 0u);
             EXPECT_TRUE(cell(v) != nullptr && cell(v)->isNull());
             // Unlike the C++ getter, the native marks the module on a mere read: the script could
             // write through the handle without the store noticing.
             EXPECT_EQ(d.dirtyModules().count("M"), 1u);
             EXPECT_EQ(data("isDataNull", {s("M"), s("fresh")}), 1u);
             // The key is counted because isDataNull cannot tell a missing key from one that holds
             // a null value.
             EXPECT_EQ(d.getData("M")->count("fresh"), 1u);
             // The same cell each time.
             EXPECT_EQ(data("getVariant", {s("M"), s("fresh")}), v);
         }},
        {"getTransientVariant and getTransientSection mark nothing",
         [&] {
             EXPECT_NE(data("getTransientVariant", {s("T"), s("k")}), 0u);
             EXPECT_NE(data("getTransientSection", {s("T2")}), 0u);
             // The sum is 0 only if neither module is marked.
             EXPECT_EQ(d.dirtyModules().count("T") + d.dirtyModules().count("T2"), 0u);
         }},
        {"getSection marks its module dirty; inside a transaction only the transaction's set, joined on commit",
         [&] {
             EXPECT_NE(data("getSection", {s("S")}), 0u);
             EXPECT_EQ(d.dirtyModules().count("S"), 1u);
             data("beginTransaction", {});
             EXPECT_NE(data("getVariant", {s("InTxn"), s("k")}), 0u);
             EXPECT_EQ(d.dirtyModules().count("InTxn"), 0u);
             EXPECT_EQ(d.txnDirtyModules().count("InTxn"), 1u);
             data("commitTransaction", {});
             EXPECT_EQ(d.dirtyModules().count("InTxn"), 1u);
         }},
        {"getConfigVariant of a missing key: 0 and nothing made; _NP makes the module and key",
         [&] {
             EXPECT_EQ(data("getConfigVariant", {s("Cfg"), s("k")}), 0u);
             // A missing configuration value must leave no trace; the answer 0 alone would not
             // show whether a module had been made on the way.
             EXPECT_TRUE(d.moduleNames(IDataLocation::kConfig).empty());
             EXPECT_EQ(data("isConfigDataNull", {s("Cfg"), s("k")}), 1u);
             const uint32_t v = data("getConfigVariant_NP", {s("Cfg"), s("k")});
             ASSERT_NE(v, 0u);
             *cell(v) = IVariant(5);
             EXPECT_EQ(data("isConfigDataNull", {s("Cfg"), s("k")}), 0u);
             EXPECT_EQ(data("getConfigVariant", {s("Cfg"), s("k")}), v) << "now there, the same cell";
         }},
        {"getConfigSection of a module the configuration lacks: the transient \"Config\"+module, made empty",
         [&] {
             const uint32_t section = data("getConfigSection", {s("Games")});
             ASSERT_NE(section, 0u);
             EXPECT_EQ(d.isTransientDataNull("ConfigGames"), false);
             // Comparing pointers shows that the handle stands for the stored dictionary itself,
             // so what a script puts there lands in the transient module.
             EXPECT_EQ(m.bridge().m_resources.getPointer<ScriptHandles::kDictionary>(int32_t(section)),
                       d.getTransientData("ConfigGames").get());
         }},
        {"isDataNull with a null key: false for an existing empty module, true for a missing one",
         [&] {
             d.getData("Empty");
             // The 0 in place of a string handle is the null key: the question is then about the
             // module alone, and an existing module counts as not null even when empty.
             EXPECT_EQ(data("isDataNull", {s("Empty"), 0}), 0u);
             EXPECT_EQ(data("isDataNull", {s("Missing"), 0}), 1u);
             EXPECT_EQ(data("isTransientDataNull", {s("Missing"), 0}), 1u);
         }},
        {"erase: a key removed marks the module; a missing module or key does nothing",
         [&] {
             d.setData("E", "k", IVariant(1));
             data("eraseData", {s("E"), s("k")});
             EXPECT_EQ(d.isDataNull("E", "k"), true);
             data("eraseData", {s("Nowhere"), s("k")});
             // The erase must not create the module it was asked to look in.
             EXPECT_TRUE(d.isDataNull("Nowhere"));
             d.setTransientData("TE", "k", IVariant(1));
             data("eraseTransientData", {s("TE"), s("k")});
             EXPECT_TRUE(d.isTransientDataNull("TE", "k"));
         }},
        {"setOOBData with an empty key does nothing; a value set inside a rolled-back transaction stays",
         [&] {
             m.run("setOOB", {IVariant(m_handle), IVariant("Oob"), IVariant(""), IVariant("x"), IVariant(false)});
             // Counting the key is stricter than isDataNull, which would also answer true for a
             // null entry stored under the empty key.
             EXPECT_EQ(d.getData("Oob")->count(""), 0u);
             d.beginTransaction();
             // The ordinary write beside the two out-of-band ones. After the rollback "plain" must
             // be gone, while "k" survives in the knowledge base and in the transient module OobT.
             d.setData("Oob", "plain", IVariant(1));
             m.run("setOOB", {IVariant(m_handle), IVariant("Oob"), IVariant("k"), IVariant("kept"), IVariant(false)});
             m.run("setOOB", {IVariant(m_handle), IVariant("OobT"), IVariant("k"), IVariant("t"), IVariant(true)});
             d.rollbackTransaction();
             EXPECT_EQ(d.getData("Oob", "k").toString(), "kept");
             EXPECT_EQ(d.getTransientData("OobT", "k").toString(), "t");
             EXPECT_TRUE(d.isDataNull("Oob", "plain")) << "the transaction's own change is gone";
             // Nothing in this check writes kNull directly, so the entry comes from the script's
             // setOOB. It must be present and null, hence the two separate checks.
             EXPECT_EQ(d.getData("Oob")->count("kNull"), 1u) << "a null value object stands for a null value";
             EXPECT_TRUE(d.isDataNull("Oob", "kNull"));
             EXPECT_EQ(d.dirtyModules().count("Oob"), 1u);
         }},
        {"beginTransaction twice, rollbackTransaction once: the changes stay, still in the transaction",
         [&] {
             data("beginTransaction", {});
             data("beginTransaction", {});
             d.setData("Nest", "k", IVariant(3));
             // The depth goes from 2 to 1 and Nest.k keeps its 3; only the second rollback, from 1
             // to 0, undoes the write.
             data("rollbackTransaction", {});
             EXPECT_EQ(d.transactionDepth(), 1);
             EXPECT_EQ(d.getData("Nest", "k").toInt32(), 3);
             data("rollbackTransaction", {});
             EXPECT_EQ(d.transactionDepth(), 0);
             EXPECT_TRUE(d.isDataNull("Nest", "k"));
             data("rollbackTransaction", {});
             data("commitTransaction", {});
             EXPECT_EQ(d.transactionDepth(), 0) << "at depth 0 nothing happens";
         }},
        {"without a store (handle 0, or a handle of another kind) the static and receiver forms answer empty",
         [&] {
             const int32_t saved = m_handle;
             // The second handle points at the real store but is registered under kOther, so the
             // kind must be checked and not just whether the handle exists.
             for (int32_t none : {0, int32_t(m.bridge().m_resources.getHandle(&d, ScriptHandles::kOther))}) {
                 m_handle = none;
                 EXPECT_EQ(data("getVariant", {s("M"), s("k")}), 0u);
                 EXPECT_EQ(data("getSection", {s("M")}), 0u);
                 EXPECT_EQ(data("getParameter", {s("p")}), 0u);
                 // Without a store the answer is 0, the same as for a value that is there, so a
                 // script cannot use this call to detect a missing store.
                 EXPECT_EQ(data("isDataNull", {s("M"), s("k")}), 0u);
                 data("beginTransaction", {});
                 const uint32_t object = dataObject(none);
                 EXPECT_EQ(m.textOf(m.call("Data", "getSectionForAlias", {object, s("a")})), "");
                 EXPECT_EQ(m.call("Data", "getAliasInformation", {object, s("a")}), 0u);
                 m.call("Data", "eraseAllData_XXX", {object});
             }
             // Put back before the check ends, since later calls through data() read this field.
             m_handle = saved;
             // The beginTransaction calls above went to no store, so the real one must still be at
             // depth 0.
             EXPECT_EQ(d.transactionDepth(), 0);
             EXPECT_FALSE(d.isDataNull("M"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST_F(DataNatives, AliasesReportTheirLocationAndValue) {
    m_data->AddAlias("Level", supervisortest::location("Learner", "level"));
    m_data->AddAlias("Deep", supervisortest::location("Learner", "a.b", IDataLocation::kTransient));
    m_data->AddAlias("Loose", supervisortest::location("Learner", "flat.b", IDataLocation::kTransient));
    m_data->setData("Learner", "level", IVariant(4));
    // The alias key "a.b" is a path: "a" holds a dictionary, so Deep reaches the value 1 inside
    // it. For Loose, "flat" holds the number 2, so "flat.b" leads nowhere.
    m_data->setTransientData("Learner", "a", supervisortest::dictOf({{"b", IVariant(1)}}));
    m_data->setTransientData("Learner", "flat", IVariant(2));
    testsupport::LogCapture capture;
    // Only the first 22 characters, exactly the length of the expected text, are compared; the
    // rest of the output is left open.
    EXPECT_EQ(m.text("alias", {IVariant(m_handle), IVariant("Level")}).substr(0, 22), "Learner [Learner,level");
    const uint32_t v = data("getAliasVariant", {s("Level")});
    ASSERT_NE(v, 0u);
    EXPECT_EQ(cell(v)->toInt32(), 4);
    EXPECT_EQ(m_data->dirtyModules().count("Learner"), 1u) << "a knowledge-base alias marks its module";
    const uint32_t deep = data("getAliasVariant", {s("Deep")});
    ASSERT_NE(deep, 0u);
    *cell(deep) = IVariant("nested");
    // Reading through the key path shows that the handle led to the nested stored value and not to
    // a copy of it.
    EXPECT_EQ(m_data->getTransientData("Learner", AGData::KeyPath{"a", "b"}).toString(), "nested");
    EXPECT_EQ(m.text("alias", {IVariant(m_handle), IVariant("None")}), " null 0");
    EXPECT_EQ(capture.matching("Could not get Alias data for None").size(), 1u);
    // Through a level that holds no dictionary the value is stored nowhere: no handle for it.
    EXPECT_EQ(data("getAliasVariant", {s("Loose")}), 0u);
    EXPECT_EQ(capture.matching("Could not get Alias data for Loose").size(), 1u);
}

// A store whose parameters are given directly, loops and long chains included (a store fills its own
// parameters resolved, so these only arise from damaged data).
class ChainStore : public AGData {
public:
    ChainStore() : AGData(7u) {}
    // Replaces the store's own lookup with the table below. An unknown name answers false and
    // leaves the three outputs untouched.
    bool activityParameter(const String& name, String& referred, String& bag, String& key) const override {
        const auto it = links.find(std::string(name));
        if (it == links.end())
            return false;
        referred = it->second.referred;
        bag = it->second.bag;
        key = it->second.key;
        return true;
    }
    // A filled `referred` names the next parameter to look up; an empty one ends the chain, and
    // bag and key are then the result.
    struct Link {
        std::string referred, bag, key;
    };
    std::map<std::string, Link> links;
};

TEST_F(DataNatives, ParametersFollowTheirChainAndStopOnALoopOrALongOne) {
    CountedPointer<ChainStore> chains(new ChainStore);
    const int32_t handle = handleOf(*chains);
    // The expected "wav" is the text after the last dot; the earlier dot in "words.set" must not
    // count. "noDot" has none, so its first part comes out empty.
    chains->links["plain"] = {"", "Bags/words.set/list.wav", "cat"};
    chains->links["noDot"] = {"", "Bags/words", "dog"};
    chains->links["via"] = {"plain", "", ""};
    chains->links["loopA"] = {"loopB", "", ""};
    chains->links["loopB"] = {"loopA", "", ""};
    chains->links["broken"] = {"gone", "", ""};
    // Builds step0 to step69, each referring to the next, with step70 as the real end. From step0
    // that takes 70 hops, from step10 only 60.
    for (int i = 0; i < 70; ++i)
        chains->links["step" + std::to_string(i)] = {"step" + std::to_string(i + 1), "", ""};
    chains->links["step70"] = {"", "a.b", "end"};
    testsupport::LogCapture capture;
    // A null record means that no log line is checked. For a reference that fails, the record
    // names where the walk stopped, not where it began: "broken" reports "gone", "loopA" reports
    // itself on coming round again through loopB, and "step0" reports step65, while the 60 hops
    // from step10 still succeed.
    const struct {
        const char* name;
        const char* expected;
        const char* record;
    } cases[] = {
        {"plain", "[wav,cat]", nullptr},
        {"noDot", "[,dog]", nullptr},
        {"via", "[wav,cat]", nullptr},
        {"unknown", "null", "Could not get ActivityParameter for unknown"},
        {"broken", "null", "Could not get ActivityParameter for alias *gone"},
        {"loopA", "null", "Could not get ActivityParameter for alias *loopA"},
        {"step0", "null", "Could not get ActivityParameter for alias *step65"},
        {"step10", "[b,end]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.text("parameter", {IVariant(handle), IVariant(c.name)}), c.expected);
        // The capture spans all rows, so a count of 1 also means that no other row logged the same
        // line.
        if (c.record != nullptr)
            EXPECT_EQ(capture.matching(c.record).size(), 1u);
    }
    // The real store: a parameter standing for another is found through it.
    AGData::ParameterMap parameters;
    parameters["base"] = CountedPointer<IActivityParameter>(new IActivityParameter("Bags/a.mp3", "k"));
    m_data->AddActivityParameters(parameters);
    EXPECT_EQ(m.text("parameter", {IVariant(m_handle), IVariant("base")}), "[mp3,k]");
}

// Handles of values and modules that left the store name nothing: the natives take their null path.
TEST_F(DataNatives, HandlesOfValuesThatLeftTheStoreNameNothing) {
    AGData& d = *m_data;
    auto value = [&](const char* module, const char* key) { return data("getVariant", {s(module), s(key)}); };
    // Checks a dead handle twice: in the handle table, and through a native, which must answer 0
    // and log one record. The capture is made anew for each call, so earlier records do not add to
    // the count.
    auto gone = [&](uint32_t handle) {
        EXPECT_EQ(lookup(int32_t(handle), ScriptHandles::kVariant), Lookup::kDead);
        testsupport::LogCapture capture;
        EXPECT_EQ(m.call("Variant", "toInt", {handle}), 0u);
        EXPECT_EQ(capture.matching("Null Pointer in variant.").size(), 1u);
    };
    // An erased key; its neighbour stays.
    d.setData("A", "k", IVariant(1));
    d.setData("A", "other", IVariant(2));
    // Both handles are taken before the erase, so the checks show what happens to handles a script
    // already holds.
    const uint32_t erased = value("A", "k");
    const uint32_t neighbour = value("A", "other");
    data("eraseData", {s("A"), s("k")});
    gone(erased);
    EXPECT_EQ(m.call("Variant", "toInt", {neighbour}), 2u);
    // A dictionary inside a value, reached through the variant natives, goes with the value.
    d.setData("A", "dict", supervisortest::dictOf({{"x", IVariant(9)}}));
    const uint32_t holder = value("A", "dict");
    const uint32_t inner = m.call("Variant", "toDictionary", {holder});
    ASSERT_NE(inner, 0u);
    // The store puts a number where the dictionary was. The cell keeps its place, so its handle
    // lives on, while the handle of the dictionary it used to hold dies.
    d.setData("A", "dict", IVariant(0));
    EXPECT_EQ(lookup(int32_t(inner), ScriptHandles::kDictionary), Lookup::kDead) << "replaced by the store";
    EXPECT_NE(lookup(int32_t(holder), ScriptHandles::kVariant), Lookup::kDead) << "the cell itself stays";
    // A transient erase, the three wipes.
    const uint32_t transient = data("getTransientVariant", {s("T"), s("k")});
    data("eraseTransientData", {s("T"), s("k")});
    gone(transient);
    const uint32_t object = dataObject(m_handle);
    const uint32_t known = value("K", "k");
    // A handle to the module's dictionary as well as one to a value in it: the wipe must end both.
    const uint32_t knownModule = data("getSection", {s("K")});
    m.call("Data", "eraseAllData_XXX", {object});
    gone(known);
    EXPECT_EQ(lookup(int32_t(knownModule), ScriptHandles::kDictionary), Lookup::kDead);
    const uint32_t wipedTransient = data("getTransientVariant", {s("T"), s("k2")});
    m.call("Data", "eraseAllTransientData_XXX", {object});
    gone(wipedTransient);
    const uint32_t config = data("getConfigVariant_NP", {s("C"), s("k")});
    m.call("Data", "eraseAllConfigData_XXX", {object});
    gone(config);
    // A rollback replaces every module: values handed out before or inside the transaction go.
    const uint32_t before = value("R", "k");
    data("beginTransaction", {});
    const uint32_t inside = value("R", "k2");
    // Transient modules are replaced by a rollback as well, so this handle must end with the
    // others.
    const uint32_t section = data("getTransientSection", {s("RT")});
    data("rollbackTransaction", {});
    gone(before);
    gone(inside);
    EXPECT_EQ(lookup(int32_t(section), ScriptHandles::kDictionary), Lookup::kDead);
    // The store's end: its handle and its values.
    const uint32_t last = value("Z", "k");
    // Drops the fixture's reference and with it the store: being held by scripts does not keep it
    // alive. The reference `d` must not be used from here on.
    m_data = nullptr;
    gone(last);
    EXPECT_EQ(lookup(m_handle, ScriptHandles::kDataStore), Lookup::kDead);
    // m_handle still has its old number, and the native must treat it like a missing store and
    // answer 0.
    EXPECT_EQ(data("getVariant", {s("Z"), s("k")}), 0u);
}

} // namespace datanativestest
