// The criteria nodes over lists and names: arrays, dictionaries, subscripts of learner data, script calls and
// intrinsic function calls.
#pragma once

#include <map>

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Supervisor/Criteria/IAGOperand.h"

// "array": an array of the items' values, in order.
class IAGArrayCriteria : public IAGDecisionCriteria {
public:
    IAGArrayCriteria() : IAGDecisionCriteria("array") {}
    explicit IAGArrayCriteria(const OperandList& items);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    const OperandList& items() const noexcept { return m_items; }

private:
    OperandList m_items;
};

// "dict": a dictionary from the items taken in pairs, key (as text) then value; a later pair replaces an
// earlier one with the same key; an odd last item is evaluated and ignored.
class IAGDictionaryCriteria : public IAGDecisionCriteria {
public:
    IAGDictionaryCriteria() : IAGDecisionCriteria("dict") {}
    explicit IAGDictionaryCriteria(const OperandList& items);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    const OperandList& items() const noexcept { return m_items; }

private:
    OperandList m_items;
};

// "subscript": an element of the dictionary or array at the alias's location, by the index's value; null
// for a missing key, an index out of range, an unknown alias or any other value.
class IAGSubscriptCriteria : public IAGDecisionCriteria {
public:
    IAGSubscriptCriteria() : IAGDecisionCriteria("subscript") {}
    IAGSubscriptCriteria(const QXString<char>& name, const CountedPointer<IAGOperand>& index);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    const QXString<char>& name() const noexcept { return m_name; }
    const CountedPointer<IAGOperand>& index() const noexcept { return m_index; }

private:
    QXString<char> m_name;
    CountedPointer<IAGOperand> m_index;
};

// "script": the result of the script method named by the target (class name, ".", method name), called with
// the argument's value (null: no argument; an array: its elements; anything else: itself).
class IAGScriptCriteria : public IAGDecisionCriteria {
public:
    IAGScriptCriteria() : IAGDecisionCriteria("script") {}
    IAGScriptCriteria(const QXString<char>& target, const CountedPointer<IAGOperand>& argument);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    const QXString<char>& target() const noexcept { return m_target; }
    const CountedPointer<IAGOperand>& argument() const noexcept { return m_argument; }

private:
    QXString<char> m_target;
    CountedPointer<IAGOperand> m_argument;
};

// "intrinsic": a built-in function looked up by name at each evaluation; a name without a function gives
// null.
class IAGIntrinsicCriteria : public IAGDecisionCriteria {
public:
    // A built-in function: it evaluates the node's arguments as it needs them.
    using Helper = IVariant (*)(const IAGIntrinsicCriteria& node, AGData& data);

    IAGIntrinsicCriteria() : IAGDecisionCriteria("intrinsic") {}
    IAGIntrinsicCriteria(const QXString<char>& name, const OperandList& args);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    const QXString<char>& funcName() const noexcept { return m_funcName; }
    const OperandList& args() const noexcept { return m_args; }

    // The built-in functions by name (IntrinsicFunctions.cpp), filled once on first use. Names are
    // case-sensitive.
    static const std::map<QXString<char>, Helper>& helperMap();

    // How many arguments each built-in function reads: the fewest that give it something to work on and the
    // most it reads (kAnyNumber: every one). A call outside them still runs (the function ignores what it
    // does not read and takes null or its default for what is missing); tools that check criteria texts
    // refuse such calls. Same names as helperMap().
    struct ArgumentCount {
        unsigned least;
        unsigned most;
    };
    static constexpr unsigned kAnyNumber = ~0u;
    static const std::map<QXString<char>, ArgumentCount>& argumentCounts();

private:
    QXString<char> m_funcName;
    OperandList m_args;
};
