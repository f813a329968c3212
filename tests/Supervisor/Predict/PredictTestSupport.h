// Helpers of the path-prediction tests: downloads that can be held at a gate, fail or throw, made by a
// factory that records every call; a learner loaded from tests/data/Supervisor/Predict/predict.ini with every
// pack of the course present.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/Engine/EngineFakes.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/RecordingShell.h"
#include "Utils/Values/IException.h"

namespace predicttest {

// What the downloads do and what they were asked, shared with the test (all under `lock`).
struct GateState {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;               // false holds every waiting download until opened
    int held = 0;                   // downloads now held at the gate
    int active = 0;                 // waits in progress
    int maxActive = 0;              // most waits in progress at once
    std::vector<std::string> calls; // "label:priority"
    std::set<std::string> failing;  // labels whose wait ends in an error
    std::set<std::string> throwing; // labels whose wait throws
    std::set<std::string> refused;  // labels the factory throws on (while the walk builds downloads)

    void setOpen(bool value) {
        std::lock_guard<std::mutex> hold(lock);
        open = value;
        changed.notify_all();
    }
    std::vector<std::string> callsSoFar() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }
};

class GateDownload : public IAssetDownload {
public:
    GateDownload(GateState& state, std::string label) : m_state(state), label(std::move(label)) {}
    void Download(int priority) override {
        std::unique_lock<std::mutex> hold(m_state.lock);
        m_state.calls.push_back(label + ":" + std::to_string(priority));
        if (priority < 1)
            return;
        m_state.maxActive = std::max(m_state.maxActive, ++m_state.active);
        ++m_state.held;
        m_state.changed.notify_all();
        m_state.changed.wait(hold, [&] { return m_state.open; });
        --m_state.held;
        --m_state.active;
        if (m_state.throwing.count(label))
            throw IException(IException::kNet, "download broke");
        if (m_state.failing.count(label))
            m_error = true;
        else
            m_done = true;
    }
    bool isDownloaded() const override { return m_done; }
    bool isError() const override { return m_error; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override {}
    void WaitForLowPriorityCompletion(int) override {}

private:
    GateState& m_state;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_error{false};

public:
    const std::string label;
};

// Makes gate downloads of project assets ("Proj.SA1"); no empty downloads, so only real assets count.
class GateFactory : public IAssetDownloadFactory {
public:
    GateFactory() { IAssetDownloadFactory::install(this); }
    ~GateFactory() override { IAssetDownloadFactory::install(nullptr); }
    GateState state;

protected:
    CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>& project,
                                                       const QXString<char>& asset, bool,
                                                       const QXString<char>&) override {
        const std::string label = std::string(project) + "." + std::string(asset);
        {
            std::lock_guard<std::mutex> hold(state.lock);
            if (state.refused.count(label))
                throw IException(IException::kNotFound, "no such pack: " + QXString<char>(label));
        }
        return CountedPointer<IAssetDownload>(new GateDownload(state, label));
    }
    CountedPointer<IAssetDownload> makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>&,
                                                     const QXString<char>&) override {
        return nullptr;
    }
    CountedPointer<IAssetDownload> makeEmptyDownload() override { return nullptr; }
};

inline std::vector<std::string> labelsOf(const IAssetPrediction& prediction) {
    std::vector<std::string> labels;
    for (const auto& download : prediction.downloads())
        if (auto* gate = dynamic_cast<GateDownload*>(download.get()))
            labels.push_back(gate->label);
    return labels;
}

class ExitRecorder : public superengine::LogoffScene {
public:
    void exitApp() override { ++exits; }
    int exits = 0;
};

constexpr unsigned kLearner = 7;

// The engine installed over a pack store holding every pack of predict.ini, the learner loaded.
class PredictFixture : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        StoreManagerFixture::SetUp();
        set("packStore", "path", (m_dir / "packs").c_str());
        set("remote1", "type", "recordRemote");
        AssetStoreMgr::registerPath(AssetStoreMgr::sm_defaultSearchPath, "packStore remote1", m_config);
        managertest::packs().existingPacks = {"Proj/SA0", "Proj/SA1", "Proj/SA2", "Proj/SA2b", "Proj/SA3",
                                              "Proj/SB0", "Proj/SB1", "Proj/SB2", "Proj/SL0",  "Proj/SD0",
                                              "Proj/SU1", "Proj/SU2", "Proj/SZ",  "Proj/SY"};
        superengine::UserStatus::enableTimers(false);
        superengine::Session::install(&session);
        superengine::ISuperLog::install(&log);
        superengine::LogoffScene::install(&exits);
        enginetest::EntryPoints::status = CSuperCache::Loaded;
        enginetest::EntryPoints::items.clear();
        CSupervisor::installEntryPointSource(&enginetest::EntryPoints::load);
        CSupervisor::installEngine();
        enginetest::createFactories();
        enginetest::drainFrames();
    }
    void TearDown() override {
        gate().setOpen(true);
        CSupervisor::releaseInstance(kLearner);
        enginetest::drainFrames();
        enginetest::uninstallEngine();
        IActivityGraphDefinitionFactory::ClearCachedDeferrals();
        StoreManagerFixture::TearDown();
    }

    CountedPointer<CSupervisor> learner(int level = 5, const char* file = "Supervisor/Predict/predict.ini") {
        enginetest::EntryPoints::items = {enginetest::entryPointOf(testsupport::dataPath(file), "Entry")};
        CountedPointer<CSupervisor> s = CSupervisor::instance(kLearner);
        EXPECT_EQ(s->Load(), CSuperCache::Loaded);
        s->GetData()->setData("Learner", "level", IVariant(level));
        return s;
    }
    // A node of the learner's curriculum by name (nested graphs included).
    static CountedPointer<AGNode> node(CSupervisor& s, const char* name) {
        for (const auto& n : s.GetSchedule()->definition()->GetNodeList())
            if (n->name() == name)
                return n;
        ADD_FAILURE() << "no node " << name;
        return nullptr;
    }
    GateState& gate() { return downloads.state; }

    enginetest::FakeSession session{kLearner};
    enginetest::RecordingLog log;
    ExitRecorder exits;
    supervisortest::ScopedRecordingProxies proxies;
    GateFactory downloads;
    testsupport::RecordingShell shell;
};

} // namespace predicttest
