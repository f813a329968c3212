// IAGDecisionCriteria: the base of compiled criteria nodes, which evaluate against the learner data store to
// a value; IAGDefaultCriteria, the rule that is always true. Printing, size estimates, asset requirements and
// streaming are slots that the node classes fill in with the curriculum streaming code; until then they add
// nothing and streaming throws.
#pragma once

#include <list>
#include <set>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class AGData;
class ASupervisorVisitor;
class IAGOperand;
class IAssetDescSubset;
class Request;

class IAGDecisionCriteria : public CountedBody {
public:
    using OperandList = std::list<CountedPointer<IAGOperand>>;
    using AssetList = std::list<CountedPointer<IAssetDescSubset>>;

    ~IAGDecisionCriteria() override = default;

    // Evaluates the node against the store. Errors are IException; a rule whose evaluation throws counts as
    // false with its caller.
    virtual IVariant Evaluate(AGData& data) const = 0;
    // Writes the node to a request (type name first) and reads the fields after the type name.
    virtual void streamIn(Request& r) const;
    virtual void streamOut(Request& r);
    // Appends the node's text form.
    virtual void PrintOn(QXString<char>& text) const;
    // An estimate in bytes of the memory the node occupies.
    virtual unsigned GetSize() const;
    // Appends the assets the evaluation needs; returns how many were added.
    virtual unsigned GetAssetRequirements(AssetList& list) const;
    // Calls the visitor's VisitCriteria; does not descend into operands.
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    const QXString<char>& typeName() const noexcept { return m_typeName; }
    // The number of nodes on the longest path from this node down (1 for a node without nested nodes).
    unsigned depth() const noexcept { return m_depth; }

protected:
    explicit IAGDecisionCriteria(const char* typeName) : m_typeName(typeName) {}
    // Sets the depth from the nested nodes of the operands.
    void setDepthFrom(std::initializer_list<const IAGOperand*> operands);
    void setDepthFrom(const OperandList& operands);

    QXString<char> m_typeName;

private:
    unsigned m_depth = 1;
};

// "default": always true.
class IAGDefaultCriteria : public IAGDecisionCriteria {
public:
    IAGDefaultCriteria() : IAGDecisionCriteria("default") {}
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
};

// In a Request: a boolean (false for a missing node), then the node, type name first. Reading a present node
// into an empty pointer creates it through the criteria registry (IException 3 for an unknown name); nesting
// deeper than the parser allows is IException 9218. A false flag leaves the pointer as it was.
Request& operator<<(Request& r, const CountedPointer<IAGDecisionCriteria>& criteria);
Request& operator>>(Request& r, CountedPointer<IAGDecisionCriteria>& criteria);
