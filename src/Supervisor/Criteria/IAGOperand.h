// IAGOperand: a leaf or argument of a criteria node: a literal value (type 0), learner data by alias name
// (type 1) or a nested criteria node (type 2).
#pragma once

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class IAGOperand : public CountedBody {
public:
    enum Type : int32_t { kValue = 0, kDataRef = 1, kCriteria = 2 };

    IAGOperand() = default;
    explicit IAGOperand(const IVariant& value) : m_type(kValue), m_value(value) {}
    // Type `type` (normally 1) with the name; the value holds the name as a string.
    IAGOperand(const QXString<char>& name, Type type) : m_type(type), m_value(name) {}
    explicit IAGOperand(const CountedPointer<IAGDecisionCriteria>& criteria)
        : m_type(kCriteria), m_criteria(criteria) {}
    ~IAGOperand() override = default;

    // The literal, a copy of the value at the alias's location (null for an unknown alias), or the nested
    // node's value (null, logged, when the node is missing).
    IVariant GetValue(AGData& data) const;
    // The value of an operand that may be absent (a stream can leave one out): null when absent.
    static IVariant valueOf(const CountedPointer<IAGOperand>& operand, AGData& data) {
        return operand ? operand->GetValue(data) : IVariant();
    }

    virtual void PrintOn(QXString<char>& text) const;
    virtual unsigned GetSize() const;
    virtual unsigned GetAssetRequirements(IAGDecisionCriteria::AssetList& list) const;
    // Writes / reads the type and then the node (type 2, with its presence flag) or the value.
    void streamIn(Request& r) const;
    void streamOut(Request& r);

    int32_t type() const noexcept { return m_type; }
    const IVariant& value() const noexcept { return m_value; }
    const CountedPointer<IAGDecisionCriteria>& criteria() const noexcept { return m_criteria; }
    // The depth of the nested node; 0 for the other types.
    unsigned depth() const noexcept { return m_type == kCriteria && m_criteria ? m_criteria->depth() : 0; }

private:
    int32_t m_type = kValue;
    friend class IAGDecisionCriteria;
    IVariant m_value;
    CountedPointer<IAGDecisionCriteria> m_criteria;
};

// In a Request: a boolean (false for a missing operand), then the operand. Reading makes a new operand.
Request& operator<<(Request& r, const CountedPointer<IAGOperand>& operand);
Request& operator>>(Request& r, CountedPointer<IAGOperand>& operand);
