#include "Supervisor/Data/IActivityParameter.h"

#include "Supervisor/Visitor/ASupervisorVisitor.h"

void IActivityParameter::Accept(ASupervisorVisitor* visitor, std::set<void*>&) {
    if (!visitor || !visitor->doAssets() || !visitor->keepGoing())
        return;
    visitor->VisitActivityParameter(this);
}
