/*
 * Checks the decision node, whose algorithm holds an ordered list of result sets, each pairing a
 * rule with a result that leads to a follower. Traversing or predicting tries the rules in order,
 * takes the first that is true, answers with its follower and remembers the chosen result.
 * FixedRule supplies rules with known answers, and decide builds a node in which every rule leads
 * to a leaf named after that rule, so a test recognises the choice by the follower's name. Further
 * tests cover rules that throw, missing or null parts, cloning, execution through several nodes
 * and the visiting order.
 */
#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Values/IException.h"

namespace decisionnodetest {

using namespace modeltest;
using Node = CountedPointer<AGNode>;

// A rule with a fixed answer (or an exception) that counts its evaluations and prints as its label.
class FixedRule : public IAGDecisionCriteria {
public:
    // The two throwing answers differ in type: kThrows raises an IException and kThrowsOther a
    // standard exception, because the node logs a different message for each.
    enum Answer { kFalse, kTrue, kThrows, kThrowsOther };
    FixedRule(Answer answer, const char* label)
        : IAGDecisionCriteria("fixed"), m_answer(answer), m_label(label) {}
    IVariant Evaluate(AGData&) const override {
        // Counting comes before the throws, so an evaluation that fails is counted too.
        ++evaluations;
        if (m_answer == kThrows)
            throw IException(IException::kInvalidArgument, "bad rule");
        if (m_answer == kThrowsOther)
            throw std::runtime_error("other");
        return IVariant(m_answer == kTrue);
    }
    // The label is appended, so the caller must pass an empty text to get the label alone, as
    // decide does.
    void PrintOn(QXString<char>& text) const override { text += m_label; }
    // Evaluate is const, so the counter has to be mutable to change inside it.
    mutable int evaluations = 0;

private:
    Answer m_answer;
    // Only the pointer is kept, so the label must outlive the rule; the tests pass string
    // literals, which do.
    const char* m_label;
};

class DecisionNodes : public ::testing::Test {
protected:
    void SetUp() override { scope.host->m_data = CountedPointer<AGData>(new AGData(7u)); }

    // A join node of the stop kind serves as the end of a path; just its name matters to the
    // tests.
    static Node leaf(const char* name) {
        CountedPointer<IJoinNode> made(new IJoinNode(IJoinNode::kStop));
        made->SetName(name);
        return Node(made);
    }
    // A decision with one rule per answer, each leading to a leaf named after its label.
    CountedPointer<IDecisionNode> decide(std::vector<CountedPointer<IAGDecisionCriteria>> rules) {
        CountedPointer<IDecisionNode> node(new IDecisionNode());
        CountedPointer<AEvaluationAlgorithm> algorithm(new IAGAdHocAlgorithm());
        // Ids run from 1 in the order of the rules, which is also the order in which they are
        // tried.
        unsigned id = 1;
        for (auto& rule : rules) {
            // The leaf's name is whatever the rule prints, so this also works for rules other than
            // FixedRule: the default rule leads to a leaf called "default".
            QXString<char> label;
            rule->PrintOn(label);
            CountedPointer<IAGDecisionResult> result(new IAGDecisionResult(leaf(label.c_str())));
            algorithm->AddResultSet(CountedPointer<ResultSet>(new ResultSet(rule, result, id++)));
        }
        node->Algorithm(algorithm);
        return node;
    }
    // The concrete type is returned so that a test can keep the pointer and read the evaluation
    // count afterwards.
    static CountedPointer<FixedRule> rule(FixedRule::Answer answer, const char* label) {
        return CountedPointer<FixedRule>(new FixedRule(answer, label));
    }

    ScopedHost scope;
};

TEST_F(DecisionNodes, FirstTrueRuleWinsAndLaterRulesAreNotEvaluated) {
    auto r1 = rule(FixedRule::kFalse, "one");
    auto r2 = rule(FixedRule::kTrue, "two");
    auto r3 = rule(FixedRule::kTrue, "three");
    auto node = decide({CountedPointer<IAGDecisionCriteria>(r1), CountedPointer<IAGDecisionCriteria>(r2),
                        CountedPointer<IAGDecisionCriteria>(r3)});
    testsupport::LogCapture log;
    bool failed = false;
    Node next = node->Traverse(nullptr, false, failed);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name(), "two");
    // The third rule is true as well, so its count of 0 shows that the search stopped at the
    // second and did not merely prefer it.
    EXPECT_EQ(r3->evaluations, 0);
    EXPECT_TRUE(log.matching("Criteria").empty()) << "no logging unless traversing for real";
    // The choice is remembered even when the traversal was not for real.
    ASSERT_TRUE(node->chosenResult());
    EXPECT_EQ(node->chosenResult()->follower().get(), next.get());

    // Traversing again evaluates the rules anew and makes the same choice, this time with a log
    // line for each rule tried.
    EXPECT_EQ(node->Traverse(nullptr, true, failed)->name(), "two");
    EXPECT_FALSE(failed);
    EXPECT_EQ(log.matching("Criteria evaluate to false: one'").size(), 1u);
    EXPECT_EQ(log.matching("Criteria evaluated to true: 'two'").size(), 1u);
}

TEST_F(DecisionNodes, ThrowingRulesAreLoggedSkippedAndSwitchLoggingOn) {
    const std::pair<FixedRule::Answer, const char*> throwers[] = {
        {FixedRule::kThrows, "Caught "}, {FixedRule::kThrowsOther, "Caught unknown exception while trying"}};
    for (const auto& [answer, message] : throwers) {
        // The throwing rule comes first, a false rule second and the default last, so the test
        // sees both how the failure is handled and how the rules after it behave.
        auto node = decide({CountedPointer<IAGDecisionCriteria>(rule(answer, "bad")),
                            CountedPointer<IAGDecisionCriteria>(rule(FixedRule::kFalse, "later")),
                            CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria())});
        testsupport::LogCapture log;
        IAssetPrediction prediction;
        AGData copy(7u);
        CountedPointer<IAGDecisionResult> result;
        // The follower is the return value, while the chosen result comes back through the first
        // argument. The rules are evaluated against the given copy of the data.
        Node next = node->PredictPrimary(result, copy, prediction);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->name(), "default") << "the default rule is chosen when nothing earlier matched";
        EXPECT_EQ(log.matching(message).size(), 1u);
        EXPECT_EQ(log.matching("while trying to evaluate criteria. Actual string follows.").size(), 1u);
        // A rule that throws counts as false, so one bad rule does not stop the decision.
        EXPECT_EQ(log.matching("Criteria evaluate to false: bad'").size(), 1u);
        // This rule did not throw, yet its outcome is logged during a mere prediction: the earlier
        // exception switched logging on for the remaining rules.
        EXPECT_EQ(log.matching("Criteria evaluate to false: later'").size(), 1u);
        EXPECT_EQ(log.matching("Criteria evaluated to true: 'default'").size(), 1u);
    }
}

TEST_F(DecisionNodes, NoAlgorithmOrNoMatchGivesNull) {
    CountedPointer<IDecisionNode> bare(new IDecisionNode());
    auto unmatched = decide({CountedPointer<IAGDecisionCriteria>(rule(FixedRule::kFalse, "no"))});
    AGData copy(7u);
    IAssetPrediction prediction;
    bool failed = false;
    // The call needs a result that is not null beforehand, otherwise a reset to null could not be
    // told from a result left untouched.
    CountedPointer<IAGDecisionResult> keep(new IAGDecisionResult());
    for (auto* node : {bare.get(), unmatched.get()}) {
        EXPECT_FALSE(node->Traverse(nullptr, true, failed));
        EXPECT_FALSE(node->Predict(nullptr, copy, prediction));
        // The argument starts from the kept result on each pass, because the pass for the bare
        // node resets it.
        CountedPointer<IAGDecisionResult> result = keep;
        EXPECT_FALSE(node->PredictPrimary(result, copy, prediction));
        EXPECT_EQ(result.get(), node == bare.get() ? nullptr : keep.get())
            << "only a missing algorithm resets the result";
        EXPECT_FALSE(node->chosenResult());
    }
    // Finding no follower is not a failure: the answer is null, but the flag stays false.
    EXPECT_FALSE(failed);
}

TEST_F(DecisionNodes, FollowersCloneAndErrors) {
    auto node = decide({CountedPointer<IAGDecisionCriteria>(rule(FixedRule::kFalse, "a"))});
    Node shared = leaf("shared");
    node->Algorithm()->AddResultSet(CountedPointer<ResultSet>(
        new ResultSet(CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria()),
                      CountedPointer<IAGDecisionResult>(new IAGDecisionResult(shared)), 5)));
    node->Algorithm()->AddResultSet(CountedPointer<ResultSet>(
        new ResultSet(CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria()),
                      CountedPointer<IAGDecisionResult>(new IAGDecisionResult(shared)), 6)));
    node->Algorithm()->AddResultSet(CountedPointer<ResultSet>(
        new ResultSet(CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria()), nullptr, 7)));
    node->Algorithm()->AddResultSet(nullptr);
    testsupport::LogCapture log;
    AGNode::NodeList followers;
    node->GetFollowers(followers);
    // The algorithm now has five entries: the rule "a", two that lead to the shared leaf, one
    // without a result and one null set. The last two yield no follower, which leaves three, and
    // only one line is logged for them.
    ASSERT_EQ(followers.size(), 3u);
    EXPECT_EQ(followers.back().get(), shared.get());
    EXPECT_EQ(std::next(followers.begin())->get(), shared.get())
        << "a follower reached twice is listed twice";
    EXPECT_EQ(log.matching("This result should NOT be NULL!").size(), 1u);

    node->SetNodeId(4);
    Node copy = node->Clone();
    auto* clone = dynamic_cast<IDecisionNode*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // The clone shares the algorithm with the original, so a change to the result sets through
    // either node shows in both.
    EXPECT_EQ(clone->Algorithm().get(), node->Algorithm().get());
    EXPECT_EQ(clone->type(), "Decision");
    EXPECT_EQ(clone->NodeId(), 4u);
    // Forgetting ids also sets the ids of the result sets to 0, and the clone sees that too
    // because the sets are shared.
    node->forgetOids();
    EXPECT_EQ(node->NodeId(), 0u);
    for (const auto& set : node->Algorithm()->resultSets()) {
        // The null set added above is still in the list, so code that walks the sets must check
        // each pointer.
        if (set) {
            EXPECT_EQ(set->id(), 0u);
        }
    }

    // A decision's followers come from its algorithm alone, so adding or removing one directly
    // throws. To change them, edit the result sets.
    for (bool add : {true, false}) {
        try {
            add ? node->AddFollower(shared) : node->RemoveFollower(shared);
            ADD_FAILURE();
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kRoutingDefinition);
            EXPECT_EQ(std::string(e.message()), add ? "Cannot call AddFollower on a decision."
                                                    : "Cannot call RemoveFollower on a decision.");
        }
    }
    // Unlike the two calls above, this one is allowed and empties the algorithm itself, hence also
    // the one the clone uses.
    node->RemoveFollowers();
    EXPECT_TRUE(node->Algorithm()->resultSets().empty());
    // A decision answers true to isJoin as well, so code that must tell the two kinds apart has to
    // ask isDecision first.
    EXPECT_TRUE(node->isDecision() && node->isJoin() && node->canTraverse());
}

TEST_F(DecisionNodes, ExecuteRunsTheChosenFollowerAndTheRegistriesCreate) {
    AGNodeFactory::RegisterFactory(new IDecisionNodeFactory());
    AEvaluationAlgorithmFactory::RegisterFactory(new IAGAdHocAlgorithmFactory());
    Node made = AGNodeFactory::Create("Decision");
    ASSERT_TRUE(dynamic_cast<IDecisionNode*>(made.get()));
    auto algorithm = AEvaluationAlgorithmFactory::Create("adhoc");
    EXPECT_EQ(algorithm->typeName(), "adhoc");
    // The registries are cleared right after the checks; the nodes below are built directly and do
    // not need them.
    AGNodeFactory::ClearFactories();
    AEvaluationAlgorithmFactory::ClearFactories();

    // A decision leading to a link leading to a decision: executing runs through both.
    auto inner = decide({CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria())});
    CountedPointer<IJoinNode> link(new IJoinNode(IJoinNode::kLink));
    link->AddFollower(Node(inner));
    CountedPointer<IDecisionNode> outer(new IDecisionNode());
    CountedPointer<AEvaluationAlgorithm> outerRules(new IAGAdHocAlgorithm());
    outerRules->AddResultSet(CountedPointer<ResultSet>(
        new ResultSet(CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria()),
                      CountedPointer<IAGDecisionResult>(new IAGDecisionResult(Node(link))), 1)));
    outer->Algorithm(outerRules);
    outer->Execute();
    // Only the outer node was executed, so a chosen result on the inner one proves that execution
    // passed through the link and reached it.
    ASSERT_TRUE(inner->chosenResult());
    EXPECT_EQ(inner->chosenResult()->follower()->name(), "default");
}

TEST_F(DecisionNodes, VisitorOrderAndResultName) {
    struct Recorder : ASupervisorVisitor {
        bool VisitAssetDesc(IAssetDesc*) override { return true; }
        bool VisitDecisionNode(IDecisionNode*) override { return note("decision"); }
        bool VisitAlgorithm(AEvaluationAlgorithm*) override { return note("algorithm"); }
        bool VisitResultSet(ResultSet*) override { return note("set"); }
        bool VisitResultNode(IAGDecisionResult*) override { return note("result"); }
        bool VisitCriteria(IAGDecisionCriteria*) override { return note("criteria"); }
        // Answering true lets the walk continue to the parts below; the name is recorded first, so
        // the list shows the order of arrival.
        bool note(const char* what) {
            seen.push_back(what);
            return true;
        }
        std::vector<std::string> seen;
    };
    auto node = decide({CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria())});
    Recorder visitor;
    std::set<void*> visited;
    node->Accept(&visitor, visited);
    // The second walk uses the same set of visited objects, so it must add nothing to the list.
    node->Accept(&visitor, visited);
    // Within a result set the result is visited before the criteria, although the rule is
    // evaluated first when deciding.
    EXPECT_EQ(visitor.seen, (std::vector<std::string>{"decision", "algorithm", "set", "result", "criteria"}));
    // A result without a follower still gives a fixed group name, so callers need not handle an
    // empty one.
    EXPECT_EQ(IAGDecisionResult().assetGroupName(), "Decision Result");
}

} // namespace decisionnodetest
