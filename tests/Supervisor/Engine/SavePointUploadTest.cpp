// A script's save point uploads the learner's data on the calling thread: the sample script, through the real
// script machine and Supervisor, against the cached-object server of the tests on 127.0.0.1.
#include <gtest/gtest.h>

#include "NetClient/CachedObjectTestSupport.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineFakes.h"
#include "Supervisor/SuperNativesTestSupport.h"

namespace savepointuploadtest {

constexpr unsigned kLearner = 42;

class SavePointUpload : public cachedobjecttest::CachedObjectFixture {
protected:
    void SetUp() override {
        CachedObjectFixture::SetUp();
        open("files", true);
        superengine::UserStatus::enableTimers(false);
        superengine::Session::install(&session);
        superengine::ISuperLog::install(&log);
        CSupervisor::installEngine();
        enginetest::createFactories();
        enginetest::drainFrames();
    }
    void TearDown() override {
        CSupervisor::releaseInstance(kLearner);
        enginetest::drainFrames();
        enginetest::uninstallEngine();
        CachedObjectFixture::TearDown();
    }

    enginetest::FakeSession session{kLearner};
    enginetest::RecordingLog log;
    supernativestest::ScriptMachine m;
};

TEST_F(SavePointUpload, TheModuleIsOnTheServerWhenTheNativeReturns) {
    server.put("AGData", kLearner, 1, VDictionary());
    EXPECT_EQ(m.text("store", {IVariant("Scores"), IVariant("best"), IVariant(42)}), "42 false |");
    // No waiting: the upload ran inside the native.
    cachedobjecttest::ObjectServer::Object object;
    ASSERT_TRUE(server.get("AGData", kLearner, object));
    ASSERT_EQ(object.values.count("Scores"), 1u);
    const CountedPointer<VDictionary> scores = object.values["Scores"].toVDictionary();
    ASSERT_TRUE(scores);
    EXPECT_EQ((*scores)["best"].toInt32(), 42);
    // The script read the value back through getVariant after the save, which marks the module again.
    EXPECT_EQ(CSupervisor::find(kLearner)->GetData()->dirtyModules(), std::set<QXString<char>>{"Scores"});
}

} // namespace savepointuploadtest
