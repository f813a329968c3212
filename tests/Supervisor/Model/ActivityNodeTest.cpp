/*
 * Checks an activity node: its single follower, the definition it passes user ids to, traversal
 * and prediction, the branches of Execute, cloning and visiting. The fixture stands in for the
 * surroundings with a host that records its calls, a shell that records message boxes and a
 * download factory that can refuse assets. The path Execute takes is read from those records and
 * from the log, so the order of the recorded calls matters and the list is cleared between cases.
 * A second fixture sets up a pack store to reach the other wording of the box shown when an
 * activity is not ready.
 */
#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Values/IException.h"

namespace activitynodetest {

using namespace modeltest;

class ActivityNodes : public ::testing::Test {
protected:
    void SetUp() override {
        // definitionWithAction creates actions by type name, so the action factories must be
        // registered before a test body runs.
        AGActionLoader::LoadFactories();
        scope.host->m_data = CountedPointer<AGData>(new AGData(7u));
    }
    void TearDown() override { AAGActionFactory::ClearFactories(); }

    static CountedPointer<IActivity> node(const char* name) {
        CountedPointer<IActivity> made(new IActivity());
        made->SetName(name);
        return made;
    }
    // A null action type leaves the definition without an action, which is the case where Execute
    // completes at once.
    static CountedPointer<IActivityDefinition> definitionWithAction(const char* name,
                                                                    const char* actionType) {
        CountedPointer<IActivityDefinition> made(new IActivityDefinition(name, "about it", 5));
        if (actionType)
            made->SetAction(AAGActionFactory::Create(actionType));
        return made;
    }
    // A definition that needs an asset whose download can never be built: never ready, fetching fails.
    CountedPointer<IActivityDefinition> unreachableDefinition() {
        // These settings belong to the fixture's download factory, so they stay in force for the
        // rest of the test, not just for this definition.
        downloads.emptyRefused = true;
        downloads.refused = {"Proj.Missing"};
        CountedPointer<IActivityDefinition> made(new IActivityDefinition("Far", "", 6));
        made->AddAsset(IAssetDescKeySubset("Proj.Missing", KeyAssetFile::kSceneRuntime));
        return made;
    }

    // GoogleTest builds a new fixture for each test, so the recorded calls, users and boxes start
    // afresh. The host already exists when SetUp gives it its data.
    ScopedHost scope;
    FakeShell shell;
    FakeDownloadFactory downloads;
};

TEST_F(ActivityNodes, SavePointTexts) {
    // Only the exact single capital letters are recognised. Lower case, an unknown letter, an
    // empty text and "AA" all fall back to no save point without an error, so a caller cannot tell
    // them from "N".
    const std::pair<const char*, AActivity::SavePointType> cases[] = {
        {"N", AActivity::kNoSavePoint},  {"A", AActivity::kIncludeAll},   {"P", AActivity::kIncludeParent},
        {"L", AActivity::kLogOnly},      {"S", AActivity::kSaveAllNoLog}, {"H", AActivity::kParentNoLog},
        {"a", AActivity::kNoSavePoint},  {"X", AActivity::kNoSavePoint},  {"", AActivity::kNoSavePoint},
        {"AA", AActivity::kNoSavePoint},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AActivity::StringToSavePointType(text), expected) << text;
}

TEST_F(ActivityNodes, FollowerRules) {
    auto a = node("a");
    auto b = node("b");
    auto c = node("c");
    EXPECT_TRUE(a->AddFollower(CountedPointer<AGNode>(b)));
    EXPECT_TRUE(a->AddFollower(CountedPointer<AGNode>(c))) << "an activity replaces its follower";
    // c has already replaced b, so removing b answers false and must leave c in place.
    EXPECT_FALSE(a->RemoveFollower(CountedPointer<AGNode>(b)));
    EXPECT_EQ(a->follower().get(), c.get());
    EXPECT_FALSE(a->RemoveFollower(nullptr));
    EXPECT_TRUE(a->RemoveFollower(CountedPointer<AGNode>(c)));
    EXPECT_FALSE(a->follower());
    a->AddFollower(CountedPointer<AGNode>(b));
    // The false answer does not mean that nothing happened: the follower b is dropped.
    EXPECT_FALSE(a->AddFollower(nullptr)) << "null clears and answers false";
    EXPECT_FALSE(a->follower());
    AGNode::NodeList list;
    a->GetFollowers(list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(a->isActivity());
    // canTraverse is false for an activity although it has a Traverse method and a follower; a
    // decision node answers true.
    EXPECT_FALSE(a->isGraphNode() || a->isJoin() || a->isDecision() || a->canTraverse());
    EXPECT_EQ(a->type(), "Activity");
}

TEST_F(ActivityNodes, DefinitionNamesAndUserIds) {
    auto a = node("Node");
    // Without a definition the name falls back to the node's own and the description to an empty
    // text, but isDeferred has no such fallback and throws.
    EXPECT_EQ(a->getActivityName(), "Node");
    EXPECT_EQ(a->description(), "");
    try {
        a->isDeferred();
        FAIL() << "no definition";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kNotFound);
        EXPECT_EQ(std::string(e.message()), "IActivityGraph 'Node' has no definition!");
    }
    auto def = definitionWithAction("Count", nullptr);
    // The 9 is there to be overwritten: the node's own user id is still 0 and replaces it, so a
    // definition cannot keep an id of its own once it is set on a node.
    def->UserId(9);
    a->definition(def);
    EXPECT_EQ(def->UserId(), 0u) << "the node's user id is given, 0 included";
    EXPECT_EQ(a->getActivityName(), "Count");
    EXPECT_EQ(a->description(), "about it");
    EXPECT_FALSE(a->isDeferred());
    // The id also reaches a definition that is already set, so the order of the two calls does not
    // matter.
    a->UserId(12);
    EXPECT_EQ(def->UserId(), 12u);
    // Forgetting ids reaches through the node into its definition, and whoever else holds that
    // definition sees the change.
    a->forgetOids();
    EXPECT_EQ(def->oid(), 0u);

    // A graph definition is not an activity's; the definition stays.
    struct GraphLike : AActivityDefinition {
        GraphLike() : AActivityDefinition("AG") {}
        bool isGraph() const override { return true; }
        const char* streamtype() const override { return "G"; }
        void Accept(ASupervisorVisitor*, std::set<void*>&) override {}
    };
    // A graph definition is ignored without an exception, so the caller learns of it only by
    // asking for the definition afterwards.
    a->setBaseDefinition(CountedPointer<AActivityDefinition>(new GraphLike()));
    EXPECT_EQ(a->getBaseDefinition().get(), def.get());
    auto other = definitionWithAction("Other", nullptr);
    a->setBaseDefinition(CountedPointer<AActivityDefinition>(other));
    EXPECT_EQ(a->definition().get(), other.get());
    // The replacement receives the user id 12 that was given to the node before this definition
    // was set.
    EXPECT_EQ(other->UserId(), 12u);
    // Unlike a graph definition, null is accepted and clears the definition.
    a->setBaseDefinition(nullptr);
    EXPECT_FALSE(a->definition());
}

TEST_F(ActivityNodes, TraverseAndPredict) {
    auto a = node("a");
    auto next = node("next");
    a->AddFollower(CountedPointer<AGNode>(next));
    // The value is an expression to be evaluated against a user's data. The empty list of users
    // below shows that the host was not even asked for that data.
    a->AddValue("n", "1 + 1");
    bool failed = false;
    EXPECT_EQ(a->Traverse(nullptr, false, failed).get(), next.get());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(scope.users.empty()) << "no data is touched without the apply flag";

    // This definition needs an asset that cannot be fetched. Traversal reports that through the
    // flag alone, so a caller must check the flag and not just the returned node.
    a->definition(unreachableDefinition());
    EXPECT_EQ(a->Traverse(nullptr, true, failed).get(), next.get());
    EXPECT_TRUE(failed) << "the fetch failed; the follower is still the answer";

    // Predicting applies to the given store only.
    auto lone = node("lone");
    // This node has no follower, so there is no next node to answer with, whatever its values are.
    lone->AddValue("n", "1 + 1");
    AGData copy(7u);
    IAssetPrediction prediction;
    EXPECT_FALSE(lone->Predict(nullptr, copy, prediction));
}

TEST_F(ActivityNodes, ExecuteBranches) {
    testsupport::LogCapture log;
    {
        SCOPED_TRACE("action runs");
        auto a = node("Act");
        a->definition(definitionWithAction("Def", "null"));
        a->Execute();
        // The event entry holds the node's name, a number and the activity's name. The number is
        // 15 when Execute starts and 16 when onDone reports.
        EXPECT_EQ(scope.host->calls,
                  (std::vector<std::string>{"begin", "event Act 15 Def", "completeCurrent 1"}));
        // This count is taken before the next case, which uses the same node and definition names.
        EXPECT_EQ(log.matching("Executing Act, def = Def").size(), 1u);
    }
    {
        SCOPED_TRACE("no action: completes at once");
        scope.host->calls.clear();
        auto a = node("Act");
        a->definition(definitionWithAction("Def", nullptr));
        a->Execute();
        // Without an action nothing would finish the activity later, so Execute itself has the
        // host complete it, through another call than the one seen in the case above.
        EXPECT_EQ(scope.host->calls,
                  (std::vector<std::string>{"begin", "event Act 15 Def", "NI_completeCurrent"}));
        EXPECT_EQ(log.matching("Skipping Execute. action.is_nil()!!!!.").size(), 1u);
    }
    {
        SCOPED_TRACE("no definition: ready by its own assets, logs off");
        scope.host->calls.clear();
        auto a = node("Bare");
        a->Execute();
        // "Bare" appears twice because the activity's name falls back to the node's name when
        // there is no definition.
        EXPECT_EQ(scope.host->calls, (std::vector<std::string>{"begin", "event Bare 15 Bare", "NI_logoff"}));
        EXPECT_EQ(log.matching("Skipping Execute. theDef.is_nil()!!!!.").size(), 1u);
    }
    {
        SCOPED_TRACE("not ready, no store downloads: the activity cannot be shown, and the log-off");
        scope.host->calls.clear();
        auto a = node("Far");
        a->definition(unreachableDefinition());
        a->Execute();
        EXPECT_EQ(scope.host->calls, (std::vector<std::string>{"begin", "event Far 15 Far", "NI_logoff"}));
        ASSERT_EQ(shell.boxes.size(), 1u);
        // The shell records a box as one string with its parts joined by bars. No store is set up
        // in this fixture, so the list of stores in the text reads "none".
        EXPECT_EQ(
            shell.boxes[0],
            "This activity cannot be shown|The activity Far cannot start: what it needs is in none of the "
            "stores Orrindal looks in: none.\n\nOrrindal will log off and save your progress. Please tell "
            "your teacher (the course server receives a note of it with your work).|1");
        EXPECT_EQ(log.matching("Logging off from IActivity::Execute").size(), 1u);
        // The session's failure was told (by this start or by the prefetch): a second meeting of it shows no
        // second box and asks for no second log-off.
        scope.host->calls.clear();
        // Clearing the calls resets only the recording; the fact that the failure was told is
        // remembered elsewhere. The second start still begins and sends its event, but goes no
        // further.
        a->Execute();
        EXPECT_EQ(scope.host->calls, (std::vector<std::string>{"begin", "event Far 15 Far"}));
        // The list of boxes was not cleared, so the one box counted here is still the first.
        EXPECT_EQ(shell.boxes.size(), 1u);
    }
    scope.host->calls.clear();
    auto a = node("Act");
    a->definition(definitionWithAction("Def", nullptr));
    // onDone only reports the event and answers true; completing the activity is not part of it,
    // as the single recorded call shows.
    EXPECT_TRUE(a->onDone());
    EXPECT_EQ(scope.host->calls, (std::vector<std::string>{"event Act 16 Def"}));
}

// Every property is given a value that can be recognised on the clone, so that a field left out of
// the copying shows up. The information and the asset key are set to prove that they are left
// behind.
TEST_F(ActivityNodes, CloneCarriesWhatTheNodeOwnsButNotItsInformation) {
    auto a = node("Orig");
    a->SetNodeId(44);
    a->UserId(3);
    auto next = node("next");
    a->AddFollower(CountedPointer<AGNode>(next));
    a->setSavePointType(AActivity::kLogOnly);
    a->setVisible(false);
    a->setActivityInfo(CountedPointer<IActivityInformation>(new IActivityInformation("i", "Teach", 1, "")));
    a->AddValue("v", "2");
    a->AddAsset(IAssetDescKeySubset("Proj.Scene", KeyAssetFile::kSceneRuntime));
    auto def = definitionWithAction("Def", nullptr);
    a->definition(def);

    CountedPointer<AGNode> copy = a->Clone();
    auto* clone = dynamic_cast<IActivity*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->name(), "Orig");
    EXPECT_EQ(clone->NodeId(), 44u);
    EXPECT_EQ(clone->UserId(), 3u);
    // The copy is shallow: the clone points to the same follower, not to a copy of it.
    EXPECT_EQ(clone->follower().get(), next.get());
    EXPECT_EQ(clone->savePointType(), AActivity::kLogOnly);
    EXPECT_FALSE(clone->visible());
    EXPECT_FALSE(clone->getActivityInfo());
    // Node and clone share one definition. A node passes its user id on to its definition, so
    // giving the clone another user would change the definition for the original as well.
    EXPECT_EQ(clone->definition().get(), def.get());
    MAssetAware::ValueMap values;
    clone->getValues(values);
    EXPECT_EQ(values.count("v"), 1u);
    EXPECT_TRUE(clone->getAssets().empty()) << "asset keys are not copied";
}

TEST_F(ActivityNodes, VisitorSeesNodeThenDefinitionThenInformationOnce) {
    struct Recorder : ASupervisorVisitor {
        bool VisitAssetDesc(IAssetDesc*) override { return true; }
        bool VisitActivity(IActivity*) override {
            seen.push_back("activity");
            return keepActivity;
        }
        bool VisitActivityDefinition(IActivityDefinition*) override {
            seen.push_back("definition");
            return true;
        }
        bool VisitActivityInformation(IActivityInformation*) override {
            seen.push_back("information");
            return true;
        }
        std::vector<std::string> seen;
        // VisitActivity returns this value; false tells the node not to go on to its definition
        // and information.
        bool keepActivity = true;
    };
    auto a = node("a");
    a->definition(definitionWithAction("Def", nullptr));
    a->setActivityInfo(CountedPointer<IActivityInformation>(new IActivityInformation("i", "Teach", 1, "")));
    Recorder visitor;
    // The set remembers the objects already visited. It is kept for both calls, so the second
    // Accept adds nothing to the record.
    std::set<void*> visited;
    a->Accept(&visitor, visited);
    a->Accept(&visitor, visited);
    EXPECT_EQ(visitor.seen, (std::vector<std::string>{"activity", "definition", "information"}));
    Recorder stopper;
    stopper.keepActivity = false;
    // The second visitor needs an empty set, since the activity would otherwise count as visited
    // and not be shown to it at all.
    std::set<void*> again;
    a->Accept(&stopper, again);
    EXPECT_EQ(stopper.seen, (std::vector<std::string>{"activity"}));
}

} // namespace activitynodetest

namespace activitynodetest {

// With the pack store online the box asks the learner to check the network.
class OnlineActivityNodes : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, because the directory and the configuration used below are
        // its members.
        StoreManagerFixture::SetUp();
        set("packStore", "path", (m_dir / "packs").c_str());
        set("remote1", "type", "recordRemote");
        AssetStoreMgr::registerPath(AssetStoreMgr::sm_defaultSearchPath, "packStore remote1", m_config);
        // The version is static state of the program, so it is set before the pack store is
        // initialised and cleared again in TearDown, where later tests would otherwise find it.
        NetApp::sm_packFileVersion = "3.1";
        ASSERT_TRUE(AssetStoreMgr::InitPackStore());
    }
    void TearDown() override {
        NetApp::sm_packFileVersion.clear();
        StoreManagerFixture::TearDown();
    }
};

TEST_F(OnlineActivityNodes, NotReadyShowsTheNetworkBox) {
    ScopedHost scope;
    scope.host->m_data = CountedPointer<AGData>(new AGData(7u));
    FakeShell shell;
    FakeDownloadFactory downloads;
    downloads.emptyRefused = true;
    downloads.refused = {"Proj.Missing"};
    // This is the same kind of definition as in the offline case, so the different box text comes
    // from the pack store that SetUp initialised.
    CountedPointer<IActivityDefinition> far(new IActivityDefinition("Far", "", 6));
    far->AddAsset(IAssetDescKeySubset("Proj.Missing", KeyAssetFile::kSceneRuntime));
    CountedPointer<IActivity> node(new IActivity());
    node->SetName("Far");
    node->definition(far);
    node->Execute();
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0],
              "Network error|Please check your network connection and try again.\n\nOrrindal will "
              "log off and attempt to save progress.|1");
    EXPECT_EQ(scope.host->calls.back(), "NI_logoff");
}

} // namespace activitynodetest
