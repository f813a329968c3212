#include "Supervisor/Criteria/IAGDecisionCriteria.h"

#include <algorithm>

#include "Supervisor/Criteria/IAGOperand.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Values/IException.h"

void IAGDecisionCriteria::Accept(ASupervisorVisitor* visitor, std::set<void*>&) {
    if (visitor)
        visitor->VisitCriteria(this);
}

void IAGDecisionCriteria::setDepthFrom(std::initializer_list<const IAGOperand*> operands) {
    unsigned deepest = 0;
    for (const IAGOperand* operand : operands)
        if (operand)
            deepest = std::max(deepest, operand->depth());
    m_depth = deepest + 1;
}

void IAGDecisionCriteria::setDepthFrom(const OperandList& operands) {
    unsigned deepest = 0;
    for (const auto& operand : operands)
        if (operand)
            deepest = std::max(deepest, operand->depth());
    m_depth = deepest + 1;
}

IVariant IAGDefaultCriteria::Evaluate(AGData&) const {
    return IVariant(true);
}
