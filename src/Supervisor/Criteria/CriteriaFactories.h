// The criteria registry: a factory per registered criteria type name ("unary", "binary", "trinary",
// "default", "string", "script", "array", "dict", "subscript", "intrinsic", "group").
#pragma once

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Supervisor/Model/AGenericFactory.h"

class IAGDecisionCriteriaFactory : public AGenericFactory<IAGDecisionCriteria, IAGDecisionCriteriaFactory> {};

// A factory creating `Node` under the type name `Name`.
template <class Node> class CriteriaNodeFactory : public IAGDecisionCriteriaFactory {
public:
    explicit CriteriaNodeFactory(const char* name) : m_name(name) {}
    CountedPointer<IAGDecisionCriteria> Create() const override {
        return CountedPointer<IAGDecisionCriteria>(new Node());
    }
    const char* type() const override { return m_name; }

private:
    const char* m_name;
};

// Registers the eleven criteria factories in the registry's order.
void registerCriteriaFactories();
