#include "Supervisor/Criteria/IAGOperand.h"

#include "Supervisor/Data/AGData.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

IVariant IAGOperand::GetValue(AGData& data) const {
    switch (m_type) {
    case kValue:
        return m_value;
    case kDataRef: {
        // The value is copied while the store is locked, so a clone taken on another thread never sees it
        // half changed.
        QX::MutexLock hold(data.mutex());
        const IVariant::IVariantType tag = m_value.type();
        const CountedPointer<IDataLocation> location = data.GetAlias(
            tag == IVariant::kString || tag == IVariant::kUnstr ? m_value.toStringRef() : m_value.toString());
        if (!location)
            return IVariant();
        return location->GetData(data);
    }
    case kCriteria:
        if (!m_criteria) {
            QX_LOG(AppLog::kError, "Supervisor", "IAGOperand", "GetValue",
                   "Criteria is null and should not be.");
            return IVariant();
        }
        return m_criteria->Evaluate(data);
    default:
        throw IException(IException::kCurriculumData, "m_type is an unexpected value: IAGOperand::GetValue");
    }
}
