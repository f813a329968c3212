/*
 * Connects the login's supapi interfaces to the Supervisor engine in two layers. One stateless
 * object serves the whole process and starts, finds and ends sessions through CSupervisor's static
 * functions; its instance() hands out a wrapper around the current engine. The wrapper forwards
 * simple calls to the engine or to its data, status and evaluator, but assembles a routing file's
 * start point itself before adding it to the schedule. installLoginSupervisor() has to run before
 * the login can reach any of this.
 */
#include "Supervisor/Engine/EngineLogin.h"

#include "Supervisor/Api/LoginSupervisor.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Supervisor/Routing/AGIniParser.h"

namespace superengine {

namespace {

class LearnerEngine : public supapi::LearnerSupervisor {
public:
    // Takes a counted reference, so a caller that keeps the wrapper keeps the engine object too.
    // The methods dereference it without a check, so it must not be null.
    explicit LearnerEngine(const CountedPointer<CSupervisor>& supervisor) : m_supervisor(supervisor) {}

    unsigned Load() override { return m_supervisor->Load(); }
    void postLoadWork() override { m_supervisor->postLoadWork(); }

    // Builds the start node completely and adds it to the schedule last, so a false return leaves
    // the schedule as it was. With section "Maths" the start is named "Maths" and leads to a new
    // graph around the imported definition; with an empty section it leads straight to the file's
    // "main" node and takes that node's name.
    bool addStartFromRoutingFile(const QXString<char>& file, const QXString<char>& section,
                                 unsigned userId) override {
        const CountedPointer<IActivityGraph>& schedule = m_supervisor->GetSchedule();
        if (!schedule || !schedule->definition())
            return false;
        CountedPointer<IJoinNode> start(new IJoinNode(IJoinNode::kStart));
        if (!section.empty()) {
            CountedPointer<IActivityGraphDefinition> definition;
            if (!AGIniParser::importIni(file, section, definition) || !definition)
                return false;
            definition->UserId(userId);
            CountedPointer<IActivityGraph> graph(new IActivityGraph());
            graph->SetName(definition->name());
            graph->definition(definition);
            graph->UserId(userId);
            start->SetName(section);
            start->AddFollower(CountedPointer<AGNode>(graph));
        } else {
            CountedPointer<AGNode> node = AGIniParser::importIni(file, "main");
            if (!node)
                return false;
            node->UserId(userId);
            start->SetName(node->name());
            start->AddFollower(node);
        }
        start->UserId(userId);
        schedule->definition()->AddStartNode(start);
        return true;
    }

    void disableDataSaving() override {
        if (CountedPointer<AGData> data = m_supervisor->GetData())
            data->setSaveDisabled(true);
    }
    void disableEventLogStore() override { ISuperLog::disableStore(true); }
    void disableHeartbeat() override {
        if (CountedPointer<UserStatus>& status = m_supervisor->GetUserStatus())
            status->disableHeartbeat();
    }
    void updateMyLocation() override {
        if (CountedPointer<UserStatus>& status = m_supervisor->GetUserStatus())
            status->updateMyLocation();
    }
    bool PreFetchDefaultActivity(bool highPriority) override {
        CountedPointer<IEvaluator> evaluator = m_supervisor->GetEvaluator();
        if (!evaluator)
            return false;
        // True says only that an evaluator took the request, not that anything was fetched.
        evaluator->PreFetchDefaultActivity(highPriority);
        return true;
    }

private:
    CountedPointer<CSupervisor> m_supervisor;
};

class LoginEngine : public supapi::LoginSupervisor {
public:
    bool loaded(unsigned userId) override { return CSupervisor::loaded(userId); }
    std::shared_ptr<supapi::LearnerSupervisor> instance() override {
        return std::make_shared<LearnerEngine>(CSupervisor::instance());
    }
    // The session's end: the event log is process-wide, unlike the learner data and the heartbeat, which go
    // with the learner's engine; what the session set in it (a script's customisation of the records, a
    // shared account's switch) is set back for the next learner once the session's last record is closed.
    void shutdown(unsigned userId) override {
        CSupervisor::Shutdown(userId);
        ISuperLog::EndSession();
    }
    void shutdownAsync(unsigned userId) override {
        CSupervisor::ShutdownAsync(userId);
        ISuperLog::EndSession();
    }
    std::vector<unsigned> endStaleEngines() override { return CSupervisor::DiscardAll(); }
};

} // namespace

void installLoginSupervisor() {
    // Static because the seam is given just the address: the object has to outlive the call, and
    // calling again installs the same one.
    static LoginEngine engine;
    supapi::LoginSupervisor::install(&engine);
}

} // namespace superengine
