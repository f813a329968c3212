/*
 * Computes the values of the operator nodes in a compiled criteria tree. A node asks
 * IAGOperand::valueOf for the values of its operands, which may evaluate further nodes, and then
 * combines them. Binary arithmetic works in wrapping 32-bit integers or in doubles, depending on
 * the types of the two values. The constructors that take operands also derive the node's depth
 * from them, which the parser checks against its limit. Operation codes are held as plain
 * integers, so evaluation checks them and throws IException for one it does not know.
 */
#include "Supervisor/Criteria/CriteriaOperators.h"

#include <cstdint>

#include "Supervisor/Data/AGData.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// Chooses the arithmetic for + - * /: one floating side is enough to turn both into doubles. Text
// does not count as floating, so two texts that hold numbers are combined as 32-bit integers.
bool isFloating(const IVariant& v) {
    return v.type() == IVariant::kDouble || v.type() == IVariant::kFloat32;
}

// 32-bit integer arithmetic that wraps instead of overflowing: the work is done on unsigned values.
int32_t wrap(uint32_t v) {
    // A value above INT32_MAX comes out negative: 2147483647 + 1 is 0x80000000 as unsigned and
    // becomes -2147483648.
    return static_cast<int32_t>(v);
}

IVariant integerArithmetic(int32_t op, int32_t a, int32_t b) {
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (op) {
    case IAGBinaryOp::kAdd:
        return IVariant(wrap(ua + ub));
    case IAGBinaryOp::kSubtract:
        return IVariant(wrap(ua - ub));
    case IAGBinaryOp::kMultiply:
        return IVariant(wrap(ua * ub));
    case IAGBinaryOp::kDivide:
        if (b == 0)
            return IVariant(0);
        // The true quotient, 2147483648, does not fit in 32 bits, and computing it is undefined
        // behaviour that traps on some processors.
        if (a == INT32_MIN && b == -1)
            return IVariant(INT32_MIN); // the quotient wraps
        return IVariant(a / b);
    default: // remainder
        // A remainder by -1 is 0 for any dividend; answering here also keeps INT32_MIN % -1, which
        // is undefined, from being computed.
        if (b == 0 || b == -1)
            return IVariant(0);
        // The sign follows the dividend: -7 % 3 gives -1, not 2.
        return IVariant(a % b);
    }
}

// Takes just the four codes that apply sends here. The default branch divides, so a remainder code
// passed in would divide as well.
IVariant doubleArithmetic(int32_t op, double a, double b) {
    switch (op) {
    case IAGBinaryOp::kAdd:
        return IVariant(a + b);
    case IAGBinaryOp::kSubtract:
        return IVariant(a - b);
    case IAGBinaryOp::kMultiply:
        return IVariant(a * b);
    default: // divide
        // The test also matches -0.0, so a zero divisor of either sign gives 0 instead of an
        // infinity or NaN.
        return IVariant(b == 0.0 ? 0.0 : a / b);
    }
}

} // namespace

IAGValueCriteria::IAGValueCriteria(const CountedPointer<IAGOperand>& operand)
    : IAGDecisionCriteria("value"), m_operand(operand) {
    setDepthFrom({m_operand.get()});
}

IVariant IAGValueCriteria::Evaluate(AGData& data) const {
    return IAGOperand::valueOf(m_operand, data);
}

IAGGroupCriteria::IAGGroupCriteria(const CountedPointer<IAGOperand>& operand)
    : IAGDecisionCriteria("group"), m_operand(operand) {
    setDepthFrom({m_operand.get()});
}

IVariant IAGGroupCriteria::Evaluate(AGData& data) const {
    return IAGOperand::valueOf(m_operand, data);
}

IAGUnaryOp::IAGUnaryOp(const CountedPointer<IAGOperand>& operand, Ops op)
    : IAGDecisionCriteria("unary"), m_opType(op), m_operand(operand) {
    setDepthFrom({m_operand.get()});
}

IVariant IAGUnaryOp::Evaluate(AGData& data) const {
    // Checked before the operand is evaluated, so a bad code throws without running any function
    // inside the operand.
    if (m_opType != kNot)
        throw IException(IException::kCurriculumData,
                         "m_opType is an unexpected value: IAGUnaryOp::Evaluate");
    return IVariant(!IAGOperand::valueOf(m_operand, data).toBool());
}

IAGBinaryOp::IAGBinaryOp(const CountedPointer<IAGOperand>& left, const CountedPointer<IAGOperand>& right,
                         Ops op)
    : IAGDecisionCriteria("binary"), m_opType(op), m_left(left), m_right(right) {
    setDepthFrom({m_left.get(), m_right.get()});
}

IVariant IAGBinaryOp::Evaluate(AGData& data) const {
    // Both sides first: functions with effects run on both sides of && and ||.
    const IVariant left = IAGOperand::valueOf(m_left, data);
    const IVariant right = IAGOperand::valueOf(m_right, data);
    // The range relies on kEqual being the lowest code and kConcat the highest; an operator
    // numbered past kConcat would be refused here even if apply handled it. Both operands have
    // already run, so their effects remain when this throws.
    if (m_opType < kEqual || m_opType > kConcat)
        throw IException(IException::kCurriculumData,
                         "m_opType is an unexpected value: IAGBinaryOp::Evaluate");
    return apply(m_opType, left, right);
}

IVariant IAGBinaryOp::apply(int32_t op, const IVariant& left, const IVariant& right) {
    switch (op) {
    case kEqual:
        return IVariant(left.compare(right) == 0);
    case kLess:
        return IVariant(left.compare(right) < 0);
    case kLessEqual:
        return IVariant(left.compare(right) <= 0);
    case kGreater:
        return IVariant(left.compare(right) > 0);
    case kGreaterEqual:
        return IVariant(left.compare(right) >= 0);
    case kNotEqual:
        return IVariant(left.compare(right) != 0);
    case kAnd:
        // Both values are already computed, so the short-circuit here skips no more than a
        // conversion to bool.
        return IVariant(left.toBool() && right.toBool());
    case kOr:
        return IVariant(left.toBool() || right.toBool());
    case kXor:
        return IVariant(left.toBool() != right.toBool());
    case kAdd:
    case kSubtract:
    case kMultiply:
    case kDivide:
        // 7 / 2 has two integers and gives 3, while 7.0 / 2 has a floating side and gives 3.5.
        if (isFloating(left) || isFloating(right))
            return doubleArithmetic(op, left.toDouble(), right.toDouble());
        return integerArithmetic(op, left.toInt32(), right.toInt32());
    case kRemainder:
        return integerArithmetic(op, left.toInt32(), right.toInt32());
    case kConcat: {
        QXString<char> text;
        left.to(text);
        text += right.toString();
        return IVariant(text);
    }
    default:
        throw IException(IException::kCurriculumData,
                         "m_opType is an unexpected value: IAGBinaryOp::Evaluate");
    }
}

IAGTrinaryOp::IAGTrinaryOp(const CountedPointer<IAGOperand>& first, const CountedPointer<IAGOperand>& second,
                           const CountedPointer<IAGOperand>& third, Ops op)
    : IAGDecisionCriteria("trinary"), m_opType(op), m_first(first), m_second(second), m_third(third) {
    setDepthFrom({m_first.get(), m_second.get(), m_third.get()});
}

IVariant IAGTrinaryOp::Evaluate(AGData& data) const {
    switch (m_opType) {
    case kIfElse: {
        // Both results are computed before the condition, in the order second, third, first. The
        // condition therefore sees the data as functions in the two branches left it, and moving
        // these lines can change the outcome.
        const IVariant yes = IAGOperand::valueOf(m_second, data);
        const IVariant no = IAGOperand::valueOf(m_third, data);
        const bool condition = IAGOperand::valueOf(m_first, data).toBool();
        if (data.logSets()) {
            QXString<char> printed;
            PrintOn(printed);
            QX_LOG(AppLog::kDebug, "Supervisor", "IAGTrinaryOp", "Evaluate",
                   "Evaluating " << printed << ", condition = " << condition << ", vYes = " << yes.toString()
                                 << ", vNo = " << no.toString());
        }
        return condition ? yes : no;
    }
    case kBetween: {
        // Each operand once: the tested value in the middle is compared with both bounds.
        const IVariant low = IAGOperand::valueOf(m_first, data);
        const IVariant value = IAGOperand::valueOf(m_second, data);
        const IVariant high = IAGOperand::valueOf(m_third, data);
        // Both bounds are included: between(1, 3, 3) is true because 3 <= 3. The bounds are not
        // put in order, so between(5, 3, 1) is false, as 5 <= 3 already fails.
        const bool l = low.compare(value) <= 0;
        const bool r = value.compare(high) <= 0;
        if (data.logSets()) {
            QXString<char> printed;
            PrintOn(printed);
            QX_LOG(AppLog::kDebug, "Supervisor", "IAGTrinaryOp", "Evaluate",
                   "Evaluating " << printed << ", l = " << l << ", r = " << r);
        }
        return IVariant(l && r);
    }
    default:
        throw IException(IException::kCurriculumData,
                         "m_opType is an unexpected value: IAGTrinaryOp::Evaluate");
    }
}
