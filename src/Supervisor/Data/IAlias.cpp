#include "Supervisor/Data/IAlias.h"

#include "Supervisor/Visitor/ASupervisorVisitor.h"

void IAlias::Accept(ASupervisorVisitor* visitor, std::set<void*>&) {
    if (visitor)
        visitor->VisitAlias(this);
}
