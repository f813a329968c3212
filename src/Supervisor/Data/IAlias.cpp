/*
 * Passes an alias to a visitor and streams it, leaving the location's form to the location's own
 * operators.
 */
#include "Supervisor/Data/IAlias.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"

void IAlias::Accept(ASupervisorVisitor* visitor, std::set<void*>&) {
    if (visitor)
        visitor->VisitAlias(this);
}

Request& operator<<(Request& r, const CountedPointer<IAlias>& alias) {
    r << static_cast<bool>(alias);
    if (alias)
        r << alias->name() << alias->location();
    return r;
}

Request& operator>>(Request& r, CountedPointer<IAlias>& alias) {
    bool present = false;
    r >> present;
    if (!present) {
        alias = nullptr;
        return r;
    }
    QXString<char> name;
    CountedPointer<IDataLocation> location;
    // The location has a presence flag of its own, so it may come back null; the alias is still
    // made around it.
    r >> name >> location;
    alias = CountedPointer<IAlias>(new IAlias(name, location));
    return r;
}
