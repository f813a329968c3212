/*
 * Turns a named expression into a value on demand. CalculateValue is the outer barrier against
 * exceptions; calculate obtains the tree from compiledTree, evaluates it under the data's mutex
 * and hands over the result. The compiled tree is shared by the threads using the value, guarded
 * by a mutex while it is built and published through an atomic pointer afterwards. The streaming
 * operators carry just the name and the text, so a value that has been read compiles afresh.
 */
#include "Supervisor/Data/IActivityValue.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

constexpr const char* kActivityValueCategory = "Supervisor";
constexpr const char* kActivityValueClass = "IActivityValue";
constexpr const char* kActivityValueFunction = "CalculateValue";

// Writes one error line; a failure while writing it is reported in a line of its own.
template <class Write> void logActivityValueError(Write write) {
    // Building the line may itself throw, for example in toString(). The nested handlers absorb
    // that, so a caller inside a catch block still reaches its own `return false`.
    try {
        write();
    } catch (...) {
        try {
            QX_LOG(AppLog::kError, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
                   "Caught unknown exception while trying to log previous error!");
        } catch (...) {
        }
    }
}

} // namespace

IActivityValue::IActivityValue(const QXString<char>& name, const QXString<char>& expression)
    : m_expression(expression), m_name(name) {}

IActivityValue::~IActivityValue() = default;

const IAGDecisionCriteria* IActivityValue::compiledTree() const {
    // Fast path without the lock: the acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished tree.
    if (const IAGDecisionCriteria* tree = m_tree.load(std::memory_order_acquire))
        return tree;
    QX::MutexLock hold(m_compileMutex);
    // Checked again under the lock, since another thread may have compiled while this one waited.
    // A null m_compiled also covers earlier failures: when the parser throws, neither member is
    // set and the next call parses again.
    if (!m_compiled) {
        m_compiled = CriteriaParser(m_expression, true).criteria();
        // m_compiled owns the tree and m_tree merely points to it, so the owner must be set first
        // and not replaced later; readers hold the raw pointer without a lock.
        m_tree.store(m_compiled.get(), std::memory_order_release);
    }
    return m_compiled.get();
}

bool IActivityValue::CalculateValue(AGData& data, IVariant& result) const {
    try {
        return calculate(data, result);
    } catch (...) {
        // Only a failure to write a log line can come here.
        try {
            QX_LOG(AppLog::kError, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
                   "Caught unknown exception while trying to log previous error!");
        } catch (...) {
        }
        return false;
    }
}

bool IActivityValue::calculate(AGData& data, IVariant& result) const {
    const IAGDecisionCriteria* tree = nullptr;
    try {
        tree = compiledTree();
    } catch (const IException& e) {
        logActivityValueError([&] {
            QX_LOG(AppLog::kError, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
                   "Caught " << e.toString() << " while trying to parse value: " << m_expression);
        });
        return false;
    } catch (...) {
        logActivityValueError([&] {
            QX_LOG(AppLog::kError, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
                   "Caught unknown exception while trying to parse value: " << m_expression);
        });
        return false;
    }
    // Compiling to nothing is not a failure, unlike a throw from the parser: if the text abc gives
    // no tree, the result is the string abc and the answer is true.
    if (!tree) {
        QX_LOG(AppLog::kInfo, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
               "Unable to parse: " << m_expression);
        result = m_expression;
        return true;
    }
    // A separate local keeps `result` untouched when Evaluate throws; it is moved over once
    // evaluation has succeeded.
    IVariant value;
    try {
        QX::MutexLock hold(data.mutex()); // as a rule's evaluation holds it
        value = tree->Evaluate(data);
    } catch (const IException& e) {
        logActivityValueError([&] {
            QX_LOG(AppLog::kError, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
                   "Caught " << e.toString() << " while trying to evaluate value: " << m_expression);
        });
        return false;
    } catch (...) {
        logActivityValueError([&] {
            QX_LOG(AppLog::kError, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
                   "Caught unknown exception while trying to evaluate value: " << m_expression);
        });
        return false;
    }
    result = std::move(value);
    // Logs from `result`, because `value` has been moved from by now.
    if (data.logSets())
        QX_LOG(AppLog::kDebug, kActivityValueCategory, kActivityValueClass, kActivityValueFunction,
               m_name << " = " << result.toString() << ", calc'd from " << m_expression);
    return true;
}

void IActivityValue::Accept(ASupervisorVisitor* visitor, std::set<void*>&) {
    if (visitor)
        visitor->VisitActivityValue(this);
}

Request& operator<<(Request& r, const CountedPointer<IActivityValue>& value) {
    r << static_cast<bool>(value);
    if (value)
        r << value->name() << value->expression();
    return r;
}

Request& operator>>(Request& r, CountedPointer<IActivityValue>& value) {
    bool present = false;
    r >> present;
    if (!present) {
        value = nullptr;
        return r;
    }
    QXString<char> name;
    QXString<char> expression;
    r >> name >> expression;
    value = CountedPointer<IActivityValue>(new IActivityValue(name, expression));
    return r;
}
