#include "Supervisor/Criteria/IStringCriteria.h"

#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {
constexpr const char* kIStringCriteriaCategory = "Supervisor";
constexpr const char* kIStringCriteriaClass = "IStringCriteria";
} // namespace

void IStringCriteria::validate() const {
    // The main thread and the prediction work may meet here with the same rule: one compiles, the other waits
    // for the result.
    QX::MutexLock hold(m_compileMutex);
    if (m_compiled)
        return;
    try {
        CriteriaParser parser(m_text, true);
        if (!parser.criteria()) {
            QX_LOG(AppLog::kError, kIStringCriteriaCategory, kIStringCriteriaClass, "validate",
                   "CriteriaParser could not evaluate: " << m_text);
            throw IException(IException::kCurriculumData, "IStringCriteria parse failed in validate!");
        }
        m_compiled = parser.criteria();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, kIStringCriteriaCategory, kIStringCriteriaClass, "validate",
               "Caught " << e.toString() << " while trying to compile criteria.");
        QX_LOG(AppLog::kInfo, kIStringCriteriaCategory, kIStringCriteriaClass, "validate", "Criteria for previous error was: " << m_text);
    } catch (...) {
        QX_LOG(AppLog::kError, kIStringCriteriaCategory, kIStringCriteriaClass, "validate",
               "Caught unknown exception while trying to compile criteria.");
        QX_LOG(AppLog::kInfo, kIStringCriteriaCategory, kIStringCriteriaClass, "validate", "Criteria for previous error was: " << m_text);
    }
}

CountedPointer<IAGDecisionCriteria> IStringCriteria::compiled() const {
    QX::MutexLock hold(m_compileMutex);
    return m_compiled;
}

IVariant IStringCriteria::Evaluate(AGData& data) const {
    // The store stays locked for the whole evaluation, so that references its getters return stay valid and a
    // clone made elsewhere never copies a value in the middle of a change.
    QX::MutexLock hold(data.mutex());
    validate();
    const CountedPointer<IAGDecisionCriteria> tree = compiled();
    if (!tree)
        throw IException(IException::kCurriculumData, "IStringCriteria parse failed in validate!");
    return tree->Evaluate(data);
}

void IStringCriteria::Accept(ASupervisorVisitor* visitor, std::set<void*>&) {
    if (visitor)
        visitor->VisitCriteria(this);
}
