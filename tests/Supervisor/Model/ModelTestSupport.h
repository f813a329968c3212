// Helpers for the curriculum model tests: a fake Supervisor installed through the host lookup, fake asset
// downloads and their factory, and a minimal node class with one follower.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Net/Wire/Request.h"
#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/AGNode.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "TestSupport/RecordingShell.h"
#include "TestSupport/RunProgram.h"

namespace modeltest {

// Records the calls the model makes of its Supervisor.
class FakeHost : public ASupervisorHost {
public:
    CountedPointer<AGData> GetData() override { return m_data; }
    // No schedule: the graph class is not complete here, so the empty pointer is never destroyed.
    const CountedPointer<IActivityGraph>& GetSchedule() const override {
        static const auto* none = new CountedPointer<IActivityGraph>();
        return *none;
    }
    void BeginNewActivity(const CountedPointer<AActivity>&) override { calls.push_back("begin"); }
    void CompleteActivity(const CountedPointer<AActivity>&, bool) override { calls.push_back("complete"); }
    void CompleteCurrentActivity(bool startNext) override {
        calls.push_back(startNext ? "completeCurrent 1" : "completeCurrent 0");
    }
    void NI_CompleteCurrentActivity(bool) override { calls.push_back("NI_completeCurrent"); }
    void NI_RunLogoff() override { calls.push_back("NI_logoff"); }
    void RunLogoff() override { calls.push_back("logoff"); }
    void RunDefaultActivity() override { calls.push_back("default"); }
    bool TraverseActivityString(const QXString<char>&, ActivityList&, CountedPointer<IJoinNode>&,
                                bool) override {
        return false;
    }
    bool PredictActivityString(const QXString<char>&, AGData&, IAssetPrediction&,
                               CountedPointer<AGNode>&) override {
        return false;
    }
    void SetParentHierarchy(ActivityList&) override {}
    bool getStartTag(const QXString<char>&, QXString<char>&, CountedPointer<AGData>&) override {
        return false;
    }
    void setStartTag(const QXString<char>&, const QXString<char>&, CountedPointer<AGData>&) override {}
    void dumpStartTags() override { calls.push_back("dumpStartTags"); }
    void LogEvent(const QXString<char>& node, int type, const QXString<char>& value) override {
        calls.push_back("event " + std::string(node) + " " + std::to_string(type) + " " + std::string(value));
    }
    bool LoadDeferred(unsigned, unsigned, CountedPointer<IActivityGraphDefinition>&, bool) override {
        return false;
    }
    CountedPointer<ADeferralWork> MakeDeferralWork(unsigned, unsigned) override { return nullptr; }
    // The session's failure report: claimed once.
    bool claimFailureReport() override { return !std::exchange(failureReported, true); }

    std::vector<std::string> calls;
    bool failureReported = false;
    CountedPointer<AGData> m_data;
};

// Installs a lookup answering `host` for every user for the scope.
class ScopedHost : public ASupervisorHost::Lookup {
public:
    ScopedHost() : host(new FakeHost()) { ASupervisorHost::installLookup(this); }
    ~ScopedHost() override { ASupervisorHost::installLookup(nullptr); }
    CountedPointer<ASupervisorHost> forUser(unsigned userId) override {
        users.push_back(userId);
        return CountedPointer<ASupervisorHost>(host);
    }
    CountedPointer<ASupervisorHost> loggedIn() override { return CountedPointer<ASupervisorHost>(host); }

    CountedPointer<FakeHost> host;
    std::vector<unsigned> users;
};

// A download whose state the test sets; Download() completes it unless `completes` is false.
class FakeDownload : public IAssetDownload {
public:
    explicit FakeDownload(std::string label, bool downloaded = false)
        : label(std::move(label)), downloaded(downloaded) {}
    void Download(int priority) override {
        priorities.push_back(priority);
        if (completes)
            downloaded = true;
    }
    bool isDownloaded() const override { return downloaded; }
    bool isError() const override { return error; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override { ++aborts; }
    void WaitForLowPriorityCompletion(int) override {}

    std::string label;
    bool downloaded;
    bool error = false;
    bool completes = true;
    int aborts = 0;
    std::vector<int> priorities;
};

// Makes fake downloads and records each request as "project.asset[.bag]" (or "empty"); names listed in
// `refused` (and the empty download while `emptyRefused`) give null.
class FakeDownloadFactory : public IAssetDownloadFactory {
public:
    FakeDownloadFactory() { IAssetDownloadFactory::install(this); }
    ~FakeDownloadFactory() override { IAssetDownloadFactory::install(nullptr); }

    std::vector<std::string> requests;
    std::vector<std::string> refused;
    bool emptyRefused = false;
    std::map<std::string, CountedPointer<FakeDownload>> made;

protected:
    CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>& project,
                                                       const QXString<char>& asset, bool isBag,
                                                       const QXString<char>& bagName) override {
        std::string label = std::string(project) + "." + std::string(asset);
        if (isBag)
            label += "." + std::string(bagName);
        requests.push_back(label);
        for (const auto& name : refused)
            if (name == label)
                return nullptr;
        CountedPointer<FakeDownload> download(new FakeDownload(label));
        made[label] = download;
        return CountedPointer<IAssetDownload>(download);
    }
    CountedPointer<IAssetDownload> makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>&,
                                                     const QXString<char>&) override {
        return nullptr;
    }
    CountedPointer<IAssetDownload> makeEmptyDownload() override {
        requests.push_back("empty");
        if (emptyRefused)
            return nullptr;
        CountedPointer<FakeDownload> download(new FakeDownload("empty", true));
        made["empty"] = download;
        return CountedPointer<IAssetDownload>(download);
    }
};

// A node with one follower; counts live instances so tests can see a chain released.
class ChainNode : public AGNode {
public:
    ChainNode() : AGNode("chain") { ++live(); }
    ~ChainNode() override {
        --live();
        releaseLater(std::move(m_follower));
    }
    static std::atomic<long>& live() {
        static std::atomic<long> count{0};
        return count;
    }
    bool AddFollower(const CountedPointer<AGNode>& follower) override {
        m_follower = follower;
        return true;
    }
    void RemoveFollowers() override { m_follower = nullptr; }
    CountedPointer<AGNode> Clone() override { return CountedPointer<AGNode>(new ChainNode()); }
    void GetFollowers(NodeList& followers) const override {
        if (m_follower)
            followers.push_back(m_follower);
    }
    CountedPointer<AGNode> Traverse(const CountedPointer<AGNode>&, bool, bool&) override {
        return m_follower;
    }
    CountedPointer<AGNode> Predict(const CountedPointer<AGNode>&, AGData&, IAssetPrediction&) override {
        return m_follower;
    }
    void Execute() override {}
    bool canTraverse() const override { return true; }

    CountedPointer<AGNode> m_follower;
};

class ChainNodeFactory : public AGNodeFactory {
public:
    explicit ChainNodeFactory(const char* name = "chain") : m_name(name) {}
    CountedPointer<AGNode> Create() const override { return CountedPointer<AGNode>(new ChainNode()); }
    const char* type() const override { return m_name; }

private:
    const char* m_name;
};

// Shell services that record message boxes ("caption|text|type") and answer 1; installed for the scope.
using FakeShell = testsupport::RecordingShell;

// Loads the factories that reading a streamed graph needs.
inline void registerGraphModel() {
    registerCriteriaFactories();
    registerActivityDefinitionFactories();
    AGActionLoader::LoadFactories();
    registerNodeFactories();
}

// The gzip form (by `gzip -6`) of `node` streamed in a message, the way the server sends graphs.
inline ByteString gzippedMessageOf(const CountedPointer<AGNode>& node) {
    Request out("I", "c");
    IAGStreamRequest::streamIn(out, node);
    out.makeHeaderFinal(false);
    const ByteString& message = out.buffer().m_buffer;
    const std::string plain = testsupport::writeTempFile(std::string(message.begin(), message.end()));
    const std::string packed = testsupport::runProgram({"gzip", "-6", "-c", "-n", plain});
    return ByteString(packed.begin(), packed.end());
}

// zlib's CRC-32 of `bytes`, as Python computes it.
inline unsigned int zlibCrc(const ByteString& bytes) {
    const std::string path = testsupport::writeTempFile(std::string(bytes.begin(), bytes.end()));
    return static_cast<unsigned int>(std::stoul(testsupport::runProgram(
        {"/usr/bin/python3", "-c", "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))",
         path})));
}

} // namespace modeltest
