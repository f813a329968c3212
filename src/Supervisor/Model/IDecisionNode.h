// Decision nodes: an evaluation algorithm holds ordered result sets, each pairing a criteria expression with
// a decision result (the follower to take, and data of its own). "adhoc", the one algorithm, takes the first
// result set whose criteria is true. IDecisionNode ("Decision") chooses its next node that way from the
// learner data.
#pragma once

#include <list>

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Supervisor/Model/IJoinNode.h"

class IAGDecisionResult : public MAssetAware {
public:
    IAGDecisionResult() = default;
    explicit IAGDecisionResult(const CountedPointer<AGNode>& follower) : m_follower(follower) {}
    ~IAGDecisionResult() override;

    CountedPointer<AGNode> follower() const;
    void setFollower(const CountedPointer<AGNode>& follower);
    // Visits the result's own parts, then the result; its follower is not visited from here.
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
    // "Decision Result".
    String assetGroupName() const override;

private:
    CountedPointer<AGNode> m_follower;
};

class ResultSet : public CountedBody {
public:
    ResultSet(const CountedPointer<IAGDecisionCriteria>& criteria,
              const CountedPointer<IAGDecisionResult>& result, unsigned id)
        : m_id(id), m_result(result), m_criteria(criteria) {}

    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    unsigned id() const noexcept { return m_id; }
    void forgetOid() noexcept { m_id = 0; }
    // Set while a routing file builds the rule (the empty rule is shared before it is filled).
    void setId(unsigned id) noexcept { m_id = id; }
    void setResult(const CountedPointer<IAGDecisionResult>& result) { m_result = result; }
    void setCriteria(const CountedPointer<IAGDecisionCriteria>& criteria) { m_criteria = criteria; }
    const CountedPointer<IAGDecisionResult>& result() const noexcept { return m_result; }
    const CountedPointer<IAGDecisionCriteria>& criteria() const noexcept { return m_criteria; }

private:
    uint32_t m_id;
    CountedPointer<IAGDecisionResult> m_result;
    CountedPointer<IAGDecisionCriteria> m_criteria;
};

class AEvaluationAlgorithm : public CountedBody {
public:
    using String = QXString<char>;
    using ResultSetList = std::list<CountedPointer<ResultSet>>;

    ~AEvaluationAlgorithm() override = default;

    // Sets `result` and answers true when a result set was chosen; otherwise `result` is left as it was.
    virtual bool Evaluate(AGData& data, CountedPointer<IAGDecisionResult>& result, bool log) = 0;
    // Sets the id of every result set to 0.
    virtual void forgetOids();
    // The text, then the result sets as a vector (each a result-set reference, inside the vector). Reading
    // replaces the result sets with new ones.
    virtual void streamIn(Request& r) const;
    virtual void streamOut(Request& r);
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) = 0;

    void AddResultSet(const CountedPointer<ResultSet>& resultSet);
    // Removes every result set.
    void ClearResultSets();
    ResultSetList resultSets() const;
    const String& typeName() const noexcept { return m_typeName; }
    const String& text() const noexcept { return m_text; }
    void setText(const String& text) { m_text = text; }

protected:
    explicit AEvaluationAlgorithm(const char* typeName) : m_typeName(typeName) {}

    mutable QX::Mutex m_mutex;
    String m_text;
    String m_typeName;
    ResultSetList m_resultSets;
};

class IAGAdHocAlgorithm : public AEvaluationAlgorithm {
public:
    IAGAdHocAlgorithm() : AEvaluationAlgorithm("adhoc") {}
    // The first result set whose criteria is true. A criteria that throws is logged, counts as false and
    // switches logging on for the rest of the evaluation.
    bool Evaluate(AGData& data, CountedPointer<IAGDecisionResult>& result, bool log) override;
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
};

class AEvaluationAlgorithmFactory
    : public AGenericFactory<AEvaluationAlgorithm, AEvaluationAlgorithmFactory> {};

class IAGAdHocAlgorithmFactory : public AEvaluationAlgorithmFactory {
public:
    CountedPointer<AEvaluationAlgorithm> Create() const override;
    const char* type() const override { return "adhoc"; }
};

class IDecisionNode : public AJoinNode {
public:
    IDecisionNode();
    ~IDecisionNode() override;

    virtual void Algorithm(const CountedPointer<AEvaluationAlgorithm>& algorithm);
    virtual const CountedPointer<AEvaluationAlgorithm>& Algorithm() const;

    bool isDecision() const override { return true; }
    bool canTraverse() const override { return true; }
    // Always IException 9217: a decision's followers are its results'.
    bool AddFollower(const CountedPointer<AGNode>& follower) override;
    bool RemoveFollower(const CountedPointer<AGNode>& follower) override;
    // Removes every result set from the algorithm.
    void RemoveFollowers() override;
    // The follower of each result set's result, in order (a follower reached twice is listed twice).
    void GetFollowers(NodeList& followers) const override;

    // Evaluates the rules on the live learner data; the chosen result is kept (null when none).
    void chooseFollower(bool log);
    CountedPointer<IAGDecisionResult> chosenResult() const;
    CountedPointer<AGNode> Traverse(const CountedPointer<AGNode>& previous, bool apply,
                                    bool& failed) override;
    CountedPointer<AGNode> Predict(const CountedPointer<AGNode>& previous, AGData& data,
                                   IAssetPrediction& prediction) override;
    // The primary outcome on `data`; `result` is set to null only when there is no algorithm.
    CountedPointer<AGNode> PredictPrimary(CountedPointer<IAGDecisionResult>& result, AGData& data,
                                          IAssetPrediction& prediction);
    void Execute() override;
    void AbortFetch() override;
    // The node part and the algorithm (shared).
    CountedPointer<AGNode> Clone() override;
    void forgetOids() override;
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
    // The node part, then whether an algorithm follows and, when one does, its reference.
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;

private:
    CountedPointer<AEvaluationAlgorithm> m_algorithm;
    CountedPointer<IAGDecisionResult> m_chosenResult;
};

class IDecisionNodeFactory : public AGNodeFactory {
public:
    static constexpr const char* cm_strType = "Decision";
    CountedPointer<AGNode> Create() const override;
    const char* type() const override { return cm_strType; }
};

// Stream references. An algorithm: a presence flag, its type name and its fields; reading keeps an algorithm
// the pointer holds (the name is read and dropped) or creates one through the registry. A result set: a
// presence flag, then its id, its criteria and its decision result. A decision result: a presence flag, then
// its follower's node key and its asset-aware part. Result sets and decision results are always read anew; an
// absent one reads as null.
Request& operator<<(Request& r, const CountedPointer<AEvaluationAlgorithm>& algorithm);
Request& operator>>(Request& r, CountedPointer<AEvaluationAlgorithm>& algorithm);
Request& operator<<(Request& r, const CountedPointer<ResultSet>& resultSet);
Request& operator>>(Request& r, CountedPointer<ResultSet>& resultSet);
Request& operator<<(Request& r, const CountedPointer<IAGDecisionResult>& result);
Request& operator>>(Request& r, CountedPointer<IAGDecisionResult>& result);
