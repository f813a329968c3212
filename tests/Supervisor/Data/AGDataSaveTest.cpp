// Transactions, out-of-band writes, loading, saving and cloning of the learner data store.
#include <gtest/gtest.h>

#include <functional>

#include "Supervisor/Data/AGData.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace agdatasavetest {

using namespace supervisortest;


using Names = std::set<QXString<char>>;

// Each case starts from a store whose knowledge-base module Lesson holds Score = 1 and has been saved, then
// runs its steps. Steps: b begin, c commit, r rollback, s set Score = 2, o out-of-band Score = 3, t transient
// Temp.x = 4, n set New.k = 5.
TEST(AGDataTransactions, Sequences) {
    // Each row is one step string and the full state expected once its last step has run. A
    // transaction still open at the end stays open, as in "bbs".
    struct Case {
        const char* steps;
        int score;      // Lesson.Score afterwards
        bool tempSet;   // Temp.x is 4 afterwards
        bool newModule; // the module New exists afterwards
        // Writes inside an open transaction do not show up here until the outermost commit, which
        // is why "bbs" expects an empty set although Score already reads 2.
        Names dirty;    // the dirty set afterwards
        int32_t depth;
    } cases[] = {
        {"bsc", 2, false, false, {"Lesson"}, 0},
        {"bsr", 1, false, false, {}, 0},
        {"bbsrc", 2, false, false, {"Lesson"}, 0}, // the inner rollback undoes nothing
        {"bbscr", 1, false, false, {}, 0},         // the outer rollback decides for all
        {"bor", 3, false, false, {"Lesson"}, 0},   // out-of-band survives and is to be saved
        {"bsor", 3, false, false, {"Lesson"}, 0},
        {"botr", 3, false, false, {"Lesson"}, 0},
        {"btr", 1, false, false, {}, 0}, // transient data rolls back too
        {"btc", 1, true, false, {}, 0},
        {"bnr", 1, false, false, {}, 0}, // modules made inside vanish
        {"bnc", 1, false, true, {"New"}, 0},
        {"c", 1, false, false, {}, 0}, // nothing open: nothing happens
        {"r", 1, false, false, {}, 0},
        {"s", 2, false, false, {"Lesson"}, 0},
        {"bbs", 2, false, false, {}, 2},
    };
    // Each row gets its own proxies and store, so no row depends on what an earlier one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // Declared before the store, so the recorder is in place for the first save and is
        // destroyed only after the store.
        ScopedRecordingProxies proxies;
        AGData data(AuthToken(5, "tok"));
        data.setData("Lesson", "Score", IVariant(1));
        // Saving empties the dirty set, so a dirty Lesson at the end can only come from the steps.
        // Without it, rows with no begin, such as "c", would find Lesson dirty from the setup.
        data.saveData(5, false);
        // Example "bsor": Score becomes 2 inside the transaction, 3 is written past it, then the
        // rollback drops the 2 and keeps the 3.
        for (const char* p = c.steps; *p; ++p) {
            switch (*p) {
            case 'b':
                data.beginTransaction();
                break;
            case 'c':
                data.commitTransaction();
                break;
            case 'r':
                data.rollbackTransaction();
                break;
            case 's':
                data.setData("Lesson", "Score", IVariant(2));
                break;
            case 'o':
                // The last argument chooses the family: false writes to the knowledge base, true
                // to the transient data.
                data.setOOBData("Lesson", "Score", IVariant(3), false);
                break;
            case 't':
                data.setTransientData("Temp", "x", IVariant(4));
                break;
            case 'n':
                data.setData("New", "k", IVariant(5));
                break;
            }
        }
        EXPECT_EQ(data.getData("Lesson", "Score").toInt32(), c.score);
        EXPECT_EQ(data.getTransientData("Temp", "x").toInt32() == 4, c.tempSet);
        // Given only a module name, isDataNull tells whether the module exists and creates
        // nothing, whereas getData would make New and spoil the check.
        EXPECT_EQ(!data.isDataNull("New"), c.newModule);
        EXPECT_EQ(data.dirtyModules(), c.dirty);
        EXPECT_EQ(data.transactionDepth(), c.depth);
        // With no transaction open, the transaction's own set must be empty. At depth 2 it may
        // still hold Lesson, so that row skips the check.
        EXPECT_TRUE(c.depth != 0 || data.txnDirtyModules().empty());
    }
}

TEST(AGDataTransactions, OutOfBandValueIsSavedAfterRollback) {
    ScopedRecordingProxies proxies;
    AGData data(AuthToken(5, "tok"));
    data.setData("Lesson", "Score", IVariant(1));
    data.beginTransaction(); // saves Lesson first
    EXPECT_EQ(proxies.record.saved["Lesson"].toVDictionary()->at("Score").toInt32(), 1);
    // An ordinary write beside the out-of-band one. The rollback must drop Tries yet keep the new
    // Score, so the module can be neither kept nor restored as a whole.
    data.setData("Lesson", "Tries", IVariant(8));
    data.setOOBData("Lesson", "Score", IVariant(3), false);
    data.setOOBData("Temp", "x", IVariant(4), true);
    data.rollbackTransaction();
    EXPECT_TRUE(data.isDataNull("Lesson", "Tries"));
    EXPECT_EQ(data.getTransientData("Temp", "x").toInt32(), 4);
    // The record still holds the Lesson sent by beginTransaction; clearing it makes the checks
    // below see only what the new save sends.
    proxies.record.saved.clear();
    data.saveData(5, true);
    // ASSERT ends the test when Lesson was not sent, because the next line would then read a
    // dictionary out of an entry that was never filled.
    ASSERT_EQ(proxies.record.saved.count("Lesson"), 1u);
    EXPECT_EQ(proxies.record.saved["Lesson"].toVDictionary()->at("Score").toInt32(), 3);
    EXPECT_EQ(proxies.record.saved.size(), 1u); // transient data is never saved
}

// Two levels are open when the abort comes. The one call must take the depth from 2 to 0, where a
// single rollbackTransaction would leave 1.
TEST(AGDataTransactions, AbortAtShutdownRollsBackEveryLevel) {
    AGData data(5);
    data.setData("Lesson", "Score", IVariant(1));
    data.beginTransaction();
    data.beginTransaction();
    data.setData("Lesson", "Score", IVariant(2));
    data.abortTxnAtShutdown();
    EXPECT_EQ(data.transactionDepth(), 0);
    EXPECT_EQ(data.getData("Lesson", "Score").toInt32(), 1);
}

TEST(AGDataSave, SendsOnlyDirtyModulesThenOneCommit) {
    ScopedRecordingProxies proxies;
    AGData data(AuthToken(5, "tok"));
    // getData hands out a reference to the stored value. Writing through it bypasses the marking
    // done by setData, so Quiet must be absent from the calls expected below.
    data.getData("Quiet", "k") = IVariant(1); // changed in place, never marked
    data.setData("Lesson", "Score", IVariant(1));
    data.setData("Alpha", "Score", IVariant(2));
    data.setTransientData("Temp", "x", IVariant(3));
    data.saveData(5, true);
    // Lesson was set before Alpha but is sent after it, since the dirty modules are kept in name
    // order. One proxy serves the whole save, and the commit comes last.
    const std::vector<std::string> expected = {"make AGData CachedObjectProxy tok", "save Alpha",
                                               "save Lesson", "commit 1"};
    EXPECT_EQ(proxies.record.calls, expected);
    EXPECT_TRUE(data.dirtyModules().empty());
    // The saved value is a copy: later changes do not reach it.
    data.setData("Lesson", "Score", IVariant(9));
    EXPECT_EQ(proxies.record.saved["Lesson"].toVDictionary()->at("Score").toInt32(), 1);
}

TEST(AGDataSave, AFailingProxyLeavesTheModulesDirty) {
    // The two rounds fail at different points: first while a module is being sent, then after the
    // sending, at the commit.
    for (const bool failCommit : {false, true}) {
        SCOPED_TRACE(failCommit ? "commit throws" : "save throws");
        ScopedRecordingProxies proxies;
        AGData data(AuthToken(5, "tok"));
        data.setData("Lesson", "Score", IVariant(1));
        proxies.record.throwOnSave = !failCommit;
        proxies.record.throwOnCommit = failCommit;
        EXPECT_THROW(data.saveData(5, false), IException);
        // A module leaves the dirty set only once the commit has gone through; clearing it earlier
        // would lose the change when the commit throws.
        EXPECT_EQ(data.dirtyModules(), Names{"Lesson"});
        proxies.record.throwOnSave = proxies.record.throwOnCommit = false;
        data.saveData(5, false); // the next save sends them
        EXPECT_EQ(proxies.record.saved.count("Lesson"), 1u);
        EXPECT_TRUE(data.dirtyModules().empty());
    }
}

TEST(AGDataSave, WithoutACachedObjectServiceNothingIsClaimedSaved) {
    AGData data(AuthToken(5, "tok"));
    data.setData("Lesson", "Score", IVariant(1));
    EXPECT_THROW(data.saveData(5, false), IException); // the null proxy refuses
    EXPECT_EQ(data.dirtyModules(), Names{"Lesson"});
    // Capturing starts after the direct save above, so the logged line can only come from the save
    // that beginTransaction tries.
    CapturedLog log;
    data.beginTransaction(); // the failed save is logged; the transaction still begins
    EXPECT_EQ(data.transactionDepth(), 1);
    EXPECT_EQ(data.dirtyModules(), Names{"Lesson"});
    EXPECT_FALSE(log.linesWith("while saving").empty());
}

// With saving disabled, saveData returns without an exception and without even making a proxy. The
// module stays dirty, so the change still counts as unsaved.
TEST(AGDataSave, SavingDisabledSendsNothing) {
    ScopedRecordingProxies proxies;
    AGData data(AuthToken(5, "tok"));
    data.setSaveDisabled(true);
    data.setData("Lesson", "Score", IVariant(1));
    data.saveData(5, true);
    EXPECT_TRUE(proxies.record.calls.empty());
    EXPECT_EQ(data.dirtyModules(), Names{"Lesson"});
}

TEST(AGDataSave, BareUserStoresAreNeverLoadedOrSaved) {
    ScopedRecordingProxies proxies;
    AGData data(0);
    EXPECT_EQ(data.token().user, 0xFFFFFFFFu);
    EXPECT_EQ(data.token().token, "IUser");
    data.setData("Lesson", "Score", IVariant(1));
    // Loading and saving must both be refused with the same code. Each call runs in its own try,
    // so a failure of one does not hide the other.
    for (auto call : {std::function<void()>([&] { data.loadData(5); }),
                      std::function<void()>([&] { data.saveData(5, false); })}) {
        try {
            call();
            // Reached only when the call returned normally; it records the failure without leaving
            // the loop.
            ADD_FAILURE() << "no exception";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kCurriculumData);
        }
    }
    data.beginTransaction(); // no save is tried
    data.commitTransaction();
    data.Clone()->beginTransaction(); // neither by a clone
    EXPECT_TRUE(proxies.record.calls.empty());
}

TEST(AGDataLoad, FillsKnowledgeAndConfigurationFromTheServerObjects) {
    ScopedRecordingProxies proxies;
    // The objects are grouped by proxy name, then by module: AGData fills the knowledge base,
    // ConfigData the configuration.
    proxies.record.objects["AGData"]["Lesson"] = dictOf({{"Score", IVariant(4)}});
    proxies.record.objects["AGData"]["Odd"] = IVariant(12); // not a dictionary: an empty module
    proxies.record.objects["AGData"][""] = dictOf({});      // ignored
    proxies.record.objects["ConfigData"]["Course"] = dictOf({{"Level", IVariant("B")}});
    AGData data(AuthToken(5, "tok"));
    // Set locally before the load, which must put the server's modules beside it and neither drop
    // it nor clear its dirty mark.
    data.setData("Kept", "k", IVariant(1));
    data.loadData(5);
    EXPECT_EQ(data.getData("Lesson", "Score").toInt32(), 4);
    EXPECT_FALSE(data.isDataNull("Odd"));
    EXPECT_TRUE(data.getData("Odd")->empty());
    EXPECT_EQ(data.moduleNames(IDataLocation::kKnowledgeBase),
              (std::vector<QXString<char>>{"Kept", "Lesson", "Odd"}));
    EXPECT_EQ(data.getConfigData("Course", "Level").toString(), "B");
    EXPECT_EQ(data.dirtyModules(), Names{"Kept"}); // loading marks nothing
}

TEST(AGDataClone, CopiesLiveModulesAndSharesAliases) {
    AGData data(AuthToken(5, "tok"));
    data.AddAlias("Score", location("Lesson", "Score"));
    data.setData("Lesson", "Score", IVariant(1));
    data.setTransientData("Temp", "x", IVariant(2));
    data.getConfigData_NP("Course", "Level") = IVariant("A");
    // The clone is taken in the middle of an open transaction, with Score changed from 1 to 7, to
    // show how much of that state it carries over.
    data.beginTransaction();
    data.setData("Lesson", "Score", IVariant(7));
    CountedPointer<AGData> clone = data.Clone();
    EXPECT_EQ(clone->transactionDepth(), 0);
    EXPECT_TRUE(clone->dirtyModules().empty());
    EXPECT_EQ(clone->getData("Lesson", "Score").toInt32(), 7); // the live, changed value
    EXPECT_EQ(clone->getTransientData("Temp", "x").toInt32(), 2);
    EXPECT_EQ(clone->getConfigData("Course", "Level").toString(), "A");
    // Pointers are compared: both stores refer to the same alias object, whereas their modules are
    // separate copies.
    EXPECT_EQ(clone->GetAlias("Score").get(), data.GetAlias("Score").get());
    EXPECT_EQ(clone->token().token, "tok");
    clone->setData("Lesson", "Score", IVariant(100)); // shares nothing with the source
    EXPECT_EQ(data.getData("Lesson", "Score").toInt32(), 7);
    // The rollback takes the source back to its state before the transaction; the clone must not
    // follow and keeps its 100.
    data.rollbackTransaction();
    EXPECT_EQ(clone->getData("Lesson", "Score").toInt32(), 100);
}

} // namespace agdatasavetest
