// IActivityParameter: an asset named for the activity about to run (a bag and a key within it), or a
// stand-in for another parameter registered earlier under the reference name.
#pragma once

#include <set>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ASupervisorVisitor;

class IActivityParameter : public CountedBody {
public:
    // A parameter that stands for the parameter registered as `referenceName`; empty for one that names an
    // asset itself.
    explicit IActivityParameter(const QXString<char>& referenceName = QXString<char>())
        : m_referenceName(referenceName) {}
    IActivityParameter(const QXString<char>& bagName, const QXString<char>& keyName)
        : m_bagName(bagName), m_keyName(keyName) {}
    ~IActivityParameter() override = default;

    const QXString<char>& referenceName() const noexcept { return m_referenceName; }
    const QXString<char>& getBagName() const noexcept { return m_bagName; }
    const QXString<char>& getKeyName() const noexcept { return m_keyName; }

    // Calls the visitor's VisitActivityParameter when it still wants assets and keeps going.
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

private:
    QXString<char> m_bagName;
    QXString<char> m_keyName;
    QXString<char> m_referenceName;
};
