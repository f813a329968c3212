/*
 * Exercises join nodes: type names, follower rules, soft join paths, execution, cloning and
 * creation by factory. The fixture installs a PathHost, which resolves paths from a map filled by
 * the test and records its calls, so a test can compare both the node returned and the order of
 * host calls. When traversed, a soft join takes its goto from the store held by the host; when
 * predicting, it takes it from the store passed in.
 */
#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Values/IException.h"

namespace joinnodetest {

using namespace modeltest;
using Node = CountedPointer<AGNode>;

// Resolves the paths it knows into a start node, recording each resolution and hierarchy change.
class PathHost : public FakeHost {
public:
    // An unknown path returns false and leaves start untouched. The call is recorded before the
    // lookup, so failed attempts show up in calls as well.
    bool TraverseActivityString(const QXString<char>& path, ActivityList&, CountedPointer<IJoinNode>& start,
                                bool loadDeferred) override {
        // The trailing digit is the loadDeferred flag, as in "resolve Read.Letters 1".
        calls.push_back("resolve " + std::string(path) + (loadDeferred ? " 1" : " 0"));
        auto found = paths.find(std::string(path));
        if (found == paths.end())
            return false;
        start = found->second;
        return true;
    }
    // Same lookup as above but recorded under another word, so a test can tell which of the two
    // forms a node asked for.
    bool PredictActivityString(const QXString<char>& path, AGData&, IAssetPrediction&, Node& start) override {
        calls.push_back("predict " + std::string(path));
        auto found = paths.find(std::string(path));
        if (found == paths.end())
            return false;
        start = Node(found->second);
        return true;
    }
    void SetParentHierarchy(ActivityList&) override { calls.push_back("hierarchy"); }

    std::map<std::string, CountedPointer<IJoinNode>> paths;
};

class JoinNodes : public ::testing::Test {
protected:
    void SetUp() override {
        host = new PathHost();
        scope.host = CountedPointer<FakeHost>(host);
        // Two counted pointers, scope.host and held, are built from the same raw pointer, so the
        // count is raised between them to cover the second.
        SmartBody::dupl(host);
        held = CountedPointer<PathHost>(host);
        host->m_data = CountedPointer<AGData>(new AGData(7u));
    }
    static CountedPointer<IJoinNode> join(IJoinNode::Type type, const char* name = "") {
        CountedPointer<IJoinNode> made(new IJoinNode(type));
        made->SetName(name);
        return made;
    }
    // Writes to the store of the host, which is where Traverse looks; Predict gets its own store
    // instead.
    void setGoto(const char* path) { host->m_data->setTransientData("Supervisor", "goto", IVariant(path)); }

    ScopedHost scope;
    // Typed as PathHost so that tests can fill paths without a cast; scope.host knows only the
    // FakeHost type.
    PathHost* host = nullptr;
    // Declared after scope, so this reference is dropped before scope is torn down.
    CountedPointer<PathHost> held;
};

TEST_F(JoinNodes, TypeNamesMapBothWays) {
    // The position in this array is the numeric value of the type, so renumbering the enum means
    // reordering the names.
    const char* names[] = {"undefined", "start", "stop", "link", "soft", "trans"};
    for (int i = 0; i <= 5; ++i) {
        EXPECT_STREQ(IJoinNode::MapTypeToString(static_cast<IJoinNode::Type>(i)), names[i]);
        EXPECT_EQ(IJoinNode::MapStringToType(names[i]), i);
        EXPECT_EQ(IJoinNode(names[i]).type(), names[i]);
    }
    EXPECT_EQ(IJoinNode::MapStringToType(""), IJoinNode::kUndefined);
    // Matching is exact: a different case, an added letter or a leading space is refused.
    for (const char* bad : {"Start", "STOP", "links", " soft"}) {
        try {
            IJoinNode::MapStringToType(bad);
            // Reached only if nothing was thrown; it names the string, and the loop goes on to the
            // others.
            ADD_FAILURE() << bad;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kCurriculumData);
            EXPECT_EQ(std::string(e.message()),
                      "Error converting string to type: IJoinNode::MapStringToType");
        }
    }
    // 6 and -1 lie just outside the valid range of 0 to 5.
    EXPECT_THROW(IJoinNode::MapTypeToString(static_cast<IJoinNode::Type>(6)), IException);
    EXPECT_THROW(IJoinNode::MapTypeToString(static_cast<IJoinNode::Type>(-1)), IException);
}

TEST_F(JoinNodes, FollowerAndTypeRules) {
    auto link = join(IJoinNode::kLink);
    auto first = join(IJoinNode::kLink, "first");
    auto second = join(IJoinNode::kLink, "second");
    EXPECT_FALSE(link->AddFollower(nullptr));
    EXPECT_TRUE(link->AddFollower(Node(first)));
    EXPECT_FALSE(link->AddFollower(Node(second))) << "a join keeps its first follower";
    EXPECT_EQ(link->follower().get(), first.get());
    // second was refused above, so it is not the follower and there is nothing to remove.
    EXPECT_FALSE(link->RemoveFollower(Node(second)));
    EXPECT_TRUE(link->setType(IJoinNode::kStop));
    EXPECT_FALSE(link->follower()) << "becoming a stop node releases the follower";
    EXPECT_EQ(link->type(), "stop");
    // The slot is empty again, yet a stop node still refuses a follower.
    EXPECT_FALSE(link->AddFollower(Node(first)));
    auto stop = join(IJoinNode::kStop);
    stop->setType(IJoinNode::kStop);
    EXPECT_FALSE(stop->follower());
    // An undefined join ends the walk whatever its follower.
    auto undefined = join(IJoinNode::kUndefined);
    undefined->AddFollower(Node(first));
    bool failed = false;
    EXPECT_FALSE(undefined->Traverse(nullptr, false, failed));
    EXPECT_FALSE(undefined->Traverse(nullptr, true, failed));
    // Ending the walk is not an error, so the failed flag stays as it was.
    EXPECT_FALSE(failed);
    EXPECT_TRUE(link->isJoin() && link->canTraverse());
    EXPECT_FALSE(link->isDecision() || link->isActivity() || link->isGraphNode());
}

TEST_F(JoinNodes, SoftJoinUsesGotoOnceThenItsNameThenTheFollower) {
    auto soft = join(IJoinNode::kSoft, "Math.Add");
    auto follower = join(IJoinNode::kLink, "after");
    soft->AddFollower(Node(follower));
    // Two separate targets, so the returned pointer tells whether the goto or the node's own name
    // was used.
    auto there = join(IJoinNode::kStart);
    auto named = join(IJoinNode::kStart);
    host->paths["Read.Letters"] = there;
    host->paths["Math.Add"] = named;
    bool failed = false;

    setGoto("Read.Letters");
    EXPECT_EQ(soft->Traverse(nullptr, false, failed).get(), follower.get()) << "no apply: nothing read";
    EXPECT_FALSE(host->m_data->isTransientDataNull("Supervisor", "goto"));

    // The second argument is the apply flag. The first applied call follows the goto to there and
    // clears it; the next finds none, falls back to the name Math.Add and reaches named.
    EXPECT_EQ(soft->Traverse(nullptr, true, failed).get(), there.get());
    EXPECT_TRUE(host->m_data->isTransientDataNull("Supervisor", "goto")) << "a goto is used once";
    EXPECT_EQ(soft->Traverse(nullptr, true, failed).get(), named.get());
    EXPECT_EQ(host->calls, (std::vector<std::string>{"resolve Read.Letters 1", "hierarchy",
                                                     "resolve Math.Add 1", "hierarchy"}));

    host->calls.clear();
    setGoto("Nowhere");
    EXPECT_EQ(soft->Traverse(nullptr, true, failed).get(), follower.get()) << "unresolvable: the follower";
    // Math.Add is still in the map but is not tried: a goto that fails leads straight to the
    // follower. No "hierarchy" entry appears either, since nothing was resolved.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"resolve Nowhere 1"}));

    testsupport::LogCapture log;
    auto unnamed = join(IJoinNode::kSoft);
    unnamed->AddFollower(Node(follower));
    EXPECT_EQ(unnamed->Traverse(nullptr, true, failed).get(), follower.get());
    EXPECT_EQ(log.matching("Executing soft node but no path set!").size(), 1u);
    EXPECT_FALSE(failed);

    // Predicting works on the given store and asks the prediction form of the path.
    host->calls.clear();
    // A store separate from the host's, so the goto that gets cleared is the one in this copy.
    AGData copy(7u);
    copy.setTransientData("Supervisor", "goto", IVariant("Read.Letters"));
    IAssetPrediction prediction;
    EXPECT_EQ(soft->Predict(nullptr, copy, prediction).get(), there.get());
    EXPECT_TRUE(copy.isTransientDataNull("Supervisor", "goto"));
    // Unlike an applied Traverse, a prediction leaves the parent hierarchy alone.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"predict Read.Letters"}));
}

TEST_F(JoinNodes, ExecuteRunsTheNodeReached) {
    auto start = join(IJoinNode::kStart);
    auto link = join(IJoinNode::kLink);
    CountedPointer<IActivity> activity(new IActivity());
    activity->SetName("Act");
    start->AddFollower(Node(link));
    link->AddFollower(Node(activity));
    // Execution passes from the start through the link to the activity, and only there does the
    // host record a call.
    start->Execute();
    // Asserted, not just expected, because the next line indexes the first element.
    ASSERT_FALSE(host->calls.empty());
    EXPECT_EQ(host->calls[0], "begin");
    auto stop = join(IJoinNode::kStop);
    host->calls.clear();
    stop->Execute();
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(JoinNodes, CloneAndFactories) {
    auto link = join(IJoinNode::kTrans, "t");
    link->SetNodeId(8);
    link->AddValue("x", "1");
    auto next = join(IJoinNode::kStop);
    link->AddFollower(Node(next));
    Node copy = link->Clone();
    auto* clone = dynamic_cast<IJoinNode*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->joinType(), IJoinNode::kTrans);
    EXPECT_EQ(clone->type(), "trans");
    EXPECT_EQ(clone->name(), "t");
    EXPECT_EQ(clone->NodeId(), 8u);
    // The clone points to the same follower object; the rest of the graph is not copied.
    EXPECT_EQ(clone->follower().get(), next.get());
    MAssetAware::ValueMap values;
    clone->getValues(values);
    // The value "x" set on the original is not carried over, unlike the name, id and type.
    EXPECT_TRUE(values.empty());

    // The factory table is static, so it is cleared at the end to keep these entries from other
    // tests.
    AGNodeFactory::RegisterFactory(new IStartNodeFactory());
    AGNodeFactory::RegisterFactory(new ISoftJoinNodeFactory());
    Node made = AGNodeFactory::Create("soft");
    EXPECT_EQ(dynamic_cast<IJoinNode&>(*made).joinType(), IJoinNode::kSoft);
    EXPECT_EQ(dynamic_cast<IJoinNode&>(*AGNodeFactory::Create("start")).joinType(), IJoinNode::kStart);
    // "trans" is a valid type name, but no factory was registered for it here.
    EXPECT_THROW(AGNodeFactory::Create("trans"), IException);
    AGNodeFactory::ClearFactories();
}

} // namespace joinnodetest
