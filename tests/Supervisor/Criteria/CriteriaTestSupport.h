// Helpers for the criteria tests: a canonical text of a tree's shape (operators prefix-first, literals with a
// type letter), compiling, and a store with aliases over its knowledge base.
#pragma once

#include <cstdio>
#include <string>

#include "Supervisor/Criteria/CriteriaCollections.h"
#include "Supervisor/Criteria/CriteriaOperators.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Data/AGData.h"

namespace criteriatest {

// Declared ahead of its definition because operandText() and shape() call each other for nested
// trees.
std::string shape(const CountedPointer<IAGDecisionCriteria>& node);

// i3, f0.5, d0.25, s'text', btrue, null, {name}, or a nested shape.
inline std::string valueText(const IVariant& v) {
    // The longest %.17g result has 24 characters, so the buffer has room for the type letter and
    // the terminator too.
    char buffer[64];
    switch (v.type()) {
    case IVariant::kNull:
        return "null";
    case IVariant::kBool:
        return v.toBool() ? "btrue" : "bfalse";
    case IVariant::kInt32:
        return "i" + std::to_string(v.toInt32());
    case IVariant::kFloat32:
        // Nine significant digits tell any two floats apart, as seventeen do for doubles. %g drops
        // trailing zeros, so 0.5 stays f0.5, but the float nearest 0.1 shows as f0.100000001.
        std::snprintf(buffer, sizeof buffer, "f%.9g", static_cast<double>(v.toFloat32()));
        return buffer;
    case IVariant::kDouble:
        std::snprintf(buffer, sizeof buffer, "d%.17g", v.toDouble());
        return buffer;
    case IVariant::kString:
        return "s'" + std::string(v.toString()) + "'";
    default:
        // Other types show their type number and text, so a short of 4464 becomes ?3:4464 and
        // cannot be mistaken for the int i4464.
        return "?" + std::to_string(v.type()) + ":" + std::string(v.toString());
    }
}

// An absent operand gets a word of its own, so a missing part shows up in the expected text
// instead of crashing the test. For a data reference the value holds the name.
inline std::string operandText(const CountedPointer<IAGOperand>& op) {
    if (!op)
        return "absent";
    switch (op->type()) {
    case IAGOperand::kValue:
        return valueText(op->value());
    case IAGOperand::kDataRef:
        return "{" + std::string(op->value().toString()) + "}";
    default:
        return shape(op->criteria());
    }
}

inline std::string listText(const IAGDecisionCriteria::OperandList& items) {
    std::string text;
    // An empty text marks the first item; this works because operandText() never returns an empty
    // string.
    for (const auto& item : items)
        text += (text.empty() ? "" : " ") + operandText(item);
    return text;
}

inline std::string shape(const CountedPointer<IAGDecisionCriteria>& node) {
    // Indexed by opType(), so the order must match the enumeration in IAGBinaryOp; an operator
    // added in the middle there would shift the names after it.
    static const char* const ops[] = {"=",  "<", "<=", ">", ">=", "!=", "&&", "||",
                                      "^^", "+", "-",  "*", "/",  "%",  "&"};
    const IAGDecisionCriteria* n = node.get();
    if (!n)
        return "nothing";
    // The type is found by trying casts in turn. Operators come out before their operands, so
    // {Score} >= 80 gives (>= {Score} i80), and precedence can be read from the brackets. A type
    // that is not listed ends as ? and its type name.
    if (auto* b = dynamic_cast<const IAGBinaryOp*>(n))
        return std::string("(") + ops[b->opType()] + " " + operandText(b->left()) + " " +
               operandText(b->right()) + ")";
    if (auto* u = dynamic_cast<const IAGUnaryOp*>(n))
        return "(! " + operandText(u->operand()) + ")";
    if (auto* t = dynamic_cast<const IAGTrinaryOp*>(n))
        return std::string(t->opType() == IAGTrinaryOp::kBetween ? "between(" : "ifelse(") +
               operandText(t->first()) + " " + operandText(t->second()) + " " + operandText(t->third()) + ")";
    if (auto* v = dynamic_cast<const IAGValueCriteria*>(n))
        return "value(" + operandText(v->operand()) + ")";
    if (auto* g = dynamic_cast<const IAGGroupCriteria*>(n))
        return "group(" + operandText(g->operand()) + ")";
    if (auto* s = dynamic_cast<const IAGSubscriptCriteria*>(n))
        return "{" + std::string(s->name()) + "[" + operandText(s->index()) + "]}";
    if (auto* a = dynamic_cast<const IAGArrayCriteria*>(n))
        return "@(" + listText(a->items()) + ")";
    if (auto* d = dynamic_cast<const IAGDictionaryCriteria*>(n))
        return "$(" + listText(d->items()) + ")";
    if (auto* f = dynamic_cast<const IAGIntrinsicCriteria*>(n))
        return "#" + std::string(f->funcName()) + "(" + listText(f->args()) + ")";
    if (dynamic_cast<const IAGDefaultCriteria*>(n))
        return "default";
    return "?" + std::string(n->typeName());
}

// The result can be empty when the text does not compile, so callers have to test it before they
// dereference it.
inline CountedPointer<IAGDecisionCriteria> compile(const std::string& text) {
    return CriteriaParser(text, true).criteria();
}

// Registers alias `name` for knowledge-base module "M", key `name`, and stores the value there.
inline void put(AGData& data, const char* name, const IVariant& value) {
    data.AddAlias(name,
                  CountedPointer<IDataLocation>(new IDataLocation("M", name, IDataLocation::kKnowledgeBase)));
    // Writing through the reference does not mark the module dirty. Tests that expect
    // dirtyModules() to be empty after put() depend on that.
    data.getData("M", name) = value;
}

} // namespace criteriatest
