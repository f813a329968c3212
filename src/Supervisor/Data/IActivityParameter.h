// IActivityParameter: an asset named for the activity about to run (a bag and a key within it), or a
// stand-in for another parameter registered earlier under the reference name.
#pragma once

#include <set>

#include "Res/Assets/IAssetDescKey.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ASupervisorVisitor;
class Request;

class IActivityParameter : public CountedBody {
public:
    // A parameter that stands for the parameter registered as `referenceName`; empty for one that names an
    // asset itself, whose key subset is then filled through GetAssetDescKeySubset().
    explicit IActivityParameter(const QXString<char>& referenceName = QXString<char>())
        : m_referenceName(referenceName) {}
    // A parameter naming key `keyName` of the asset bag `bagName`.
    IActivityParameter(const QXString<char>& bagName, const QXString<char>& keyName)
        : m_keySubset(bagName, keyName) {}
    ~IActivityParameter() override = default;

    const QXString<char>& referenceName() const noexcept { return m_referenceName; }
    // The key subset's asset name and sub-key.
    const QXString<char>& getBagName() const noexcept { return m_keySubset.m_name; }
    const QXString<char>& getKeyName() const noexcept { return m_keySubset.m_subKey; }
    IAssetDescKeySubset& GetAssetDescKeySubset() noexcept { return m_keySubset; }
    const IAssetDescKeySubset& GetAssetDescKeySubset() const noexcept { return m_keySubset; }

    // Nothing when the visitor no longer wants assets or has stopped; otherwise VisitActivityParameter and,
    // for a parameter that names an asset itself, the key subset.
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

private:
    IAssetDescKeySubset m_keySubset;
    QXString<char> m_referenceName;
};

// In a Request: a boolean, true when the reference name is empty; then the key subset, else the reference
// name. Every read makes a new parameter (held by the pointer before it is filled). A null pointer has no
// form: writing one throws IException 9218.
Request& operator<<(Request& r, const CountedPointer<IActivityParameter>& parameter);
Request& operator>>(Request& r, CountedPointer<IActivityParameter>& parameter);
