// The operator nodes of compiled criteria: a bare value, a parenthesised group, not, the fifteen binary
// operators, and between and ifelse.
#pragma once

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Supervisor/Criteria/IAGOperand.h"

// "value": the operand's value. Made only by the parser for a text that is a single operand.
class IAGValueCriteria : public IAGDecisionCriteria {
public:
    explicit IAGValueCriteria(const CountedPointer<IAGOperand>& operand);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    const CountedPointer<IAGOperand>& operand() const noexcept { return m_operand; }

private:
    CountedPointer<IAGOperand> m_operand;
};

// "group": the operand's value; records the parentheses of the text.
class IAGGroupCriteria : public IAGDecisionCriteria {
public:
    IAGGroupCriteria() : IAGDecisionCriteria("group") {}
    explicit IAGGroupCriteria(const CountedPointer<IAGOperand>& operand);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    const CountedPointer<IAGOperand>& operand() const noexcept { return m_operand; }

private:
    CountedPointer<IAGOperand> m_operand;
};

// "unary": the boolean negation of the operand's truth.
class IAGUnaryOp : public IAGDecisionCriteria {
public:
    enum Ops : int32_t { kNot = 0 };

    IAGUnaryOp() : IAGDecisionCriteria("unary") {}
    IAGUnaryOp(const CountedPointer<IAGOperand>& operand, Ops op);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    int32_t opType() const noexcept { return m_opType; }
    const CountedPointer<IAGOperand>& operand() const noexcept { return m_operand; }

private:
    int32_t m_opType = kNot;
    CountedPointer<IAGOperand> m_operand;
};

// "binary": both operands are evaluated (left first, no short-circuit), then combined.
class IAGBinaryOp : public IAGDecisionCriteria {
public:
    enum Ops : int32_t {
        kEqual = 0,
        kLess = 1,
        kLessEqual = 2,
        kGreater = 3,
        kGreaterEqual = 4,
        kNotEqual = 5,
        kAnd = 6,
        kOr = 7,
        kXor = 8,
        kAdd = 9,
        kSubtract = 10,
        kMultiply = 11,
        kDivide = 12,
        kRemainder = 13,
        kConcat = 14,
    };

    IAGBinaryOp() : IAGDecisionCriteria("binary") {}
    IAGBinaryOp(const CountedPointer<IAGOperand>& left, const CountedPointer<IAGOperand>& right, Ops op);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;

    // The operator applied to two values: comparisons by IVariant::compare; arithmetic in doubles when either
    // side is a double or a float, else in 32-bit integers that wrap; division and remainder by zero give 0;
    // the remainder always in 32-bit integers; & joins the text forms. Other codes throw IException 9218.
    static IVariant apply(int32_t op, const IVariant& left, const IVariant& right);

    int32_t opType() const noexcept { return m_opType; }
    const CountedPointer<IAGOperand>& left() const noexcept { return m_left; }
    const CountedPointer<IAGOperand>& right() const noexcept { return m_right; }

private:
    int32_t m_opType = kEqual;
    CountedPointer<IAGOperand> m_left;
    CountedPointer<IAGOperand> m_right;
};

// "trinary": between(a, b, c) is a <= b && b <= c; ifelse(c, a, b) is a when c is true, else b. All three
// operands are always evaluated, each once.
class IAGTrinaryOp : public IAGDecisionCriteria {
public:
    enum Ops : int32_t { kBetween = 0, kIfElse = 1 };

    IAGTrinaryOp() : IAGDecisionCriteria("trinary") {}
    IAGTrinaryOp(const CountedPointer<IAGOperand>& first, const CountedPointer<IAGOperand>& second,
                 const CountedPointer<IAGOperand>& third, Ops op);
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    int32_t opType() const noexcept { return m_opType; }
    const CountedPointer<IAGOperand>& first() const noexcept { return m_first; }
    const CountedPointer<IAGOperand>& second() const noexcept { return m_second; }
    const CountedPointer<IAGOperand>& third() const noexcept { return m_third; }

private:
    int32_t m_opType = kBetween;
    CountedPointer<IAGOperand> m_first;
    CountedPointer<IAGOperand> m_second;
    CountedPointer<IAGOperand> m_third;
};
