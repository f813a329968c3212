// IAlias: a name that stands for a data location of the learner data store. Criteria, values and actions
// read and write learner data by alias name.
#pragma once

#include <set>

#include "Supervisor/Data/IDataLocation.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ASupervisorVisitor;
class Request;

class IAlias : public CountedBody {
public:
    IAlias(const QXString<char>& name, const CountedPointer<IDataLocation>& location)
        : m_name(name), m_location(location) {}
    ~IAlias() override = default;

    const QXString<char>& name() const noexcept { return m_name; }
    const CountedPointer<IDataLocation>& location() const noexcept { return m_location; }

    // Calls the visitor's VisitAlias.
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

private:
    QXString<char> m_name;
    CountedPointer<IDataLocation> m_location;
};

// In a Request: a boolean (false for a null pointer), then the name (string) and the location (its own
// form). Reading makes a new alias, or sets the pointer to null.
Request& operator<<(Request& r, const CountedPointer<IAlias>& alias);
Request& operator>>(Request& r, CountedPointer<IAlias>& alias);
