// IActivityValue: a named criteria expression whose result a node stores, when the walk passes it, through
// the alias of the same name. The expression is compiled on first use and the tree kept; a text that does
// not compile is tried again (and logged) at each use.
#pragma once

#include <atomic>
#include <set>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class AGData;
class ASupervisorVisitor;
class IAGDecisionCriteria;
class Request;

class IActivityValue : public CountedBody {
public:
    IActivityValue(const QXString<char>& name, const QXString<char>& expression);
    ~IActivityValue() override;

    // Computes the value into `result` and answers true; an expression that compiles to nothing yields its
    // own text. Answers false, leaving `result` as it was, when compiling or evaluating throws (logged).
    // Never throws.
    bool CalculateValue(AGData& data, IVariant& result) const;

    // Calls the visitor's VisitActivityValue.
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    const QXString<char>& name() const noexcept { return m_name; }
    const QXString<char>& expression() const noexcept { return m_expression; }

private:
    // The compiled tree (null when the text compiles to nothing); throws what the parser throws. Once
    // compiled, the tree is read without the lock: it is kept, unchanged, for the life of the value.
    const IAGDecisionCriteria* compiledTree() const;
    bool calculate(AGData& data, IVariant& result) const;

    QXString<char> m_expression;
    QXString<char> m_name;
    mutable QX::Mutex m_compileMutex;
    mutable CountedPointer<IAGDecisionCriteria> m_compiled;
    mutable std::atomic<const IAGDecisionCriteria*> m_tree{nullptr};
};

// In a Request: a boolean (false for a null pointer), then the name and the expression (strings). Reading
// makes a new value, or sets the pointer to null.
Request& operator<<(Request& r, const CountedPointer<IActivityValue>& value);
Request& operator>>(Request& r, CountedPointer<IActivityValue>& value);
