/*
 * Visits a parameter and streams it in one of two forms. An empty reference name selects the asset
 * form throughout, and the leading boolean tells the reader which form follows.
 */
#include "Supervisor/Data/IActivityParameter.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Values/IException.h"

void IActivityParameter::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || !visitor->doAssets() || !visitor->keepGoing())
        return;
    visitor->VisitActivityParameter(this);
    if (m_referenceName.empty())
        m_keySubset.Accept(visitor, visited);
}

Request& operator<<(Request& r, const CountedPointer<IActivityParameter>& parameter) {
    if (!parameter)
        throw IException(IException::kCurriculumData,
                         "IActivityParameter: a null parameter cannot be streamed");
    const bool namesAsset = parameter->referenceName().empty();
    r << namesAsset;
    if (namesAsset)
        r << parameter->GetAssetDescKeySubset();
    else
        r << parameter->referenceName();
    return r;
}

Request& operator>>(Request& r, CountedPointer<IActivityParameter>& parameter) {
    bool namesAsset = false;
    r >> namesAsset;
    if (namesAsset) {
        parameter = CountedPointer<IActivityParameter>(new IActivityParameter());
        // Read straight into the new parameter through the non-const accessor; if this read
        // throws, the caller's pointer already holds the unfilled parameter.
        r >> parameter->GetAssetDescKeySubset();
    } else {
        QXString<char> referenceName;
        r >> referenceName;
        parameter = CountedPointer<IActivityParameter>(new IActivityParameter(referenceName));
    }
    return r;
}
