// IDataLocation: one place in the learner data store: a module, a key (a dotted key is a key path) and the
// family of modules (knowledge base, transient or configuration). Reads and writes go through the store.
#pragma once

#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class AGData;
class Request;

class IDataLocation : public CountedBody {
public:
    enum DataLocation : int32_t {
        kKnowledgeBase = 0, // "K", "@K" in log lines
        kTransient = 1,     // "T", "@T"
        kConfig = 2,        // "C", "@C"
    };

    IDataLocation(const QXString<char>& module, const QXString<char>& key, DataLocation kind);
    // The kind by its letter: "K", "T" or "C" (exact case). Any other letter is refused with IException
    // code 9218.
    IDataLocation(const QXString<char>& module, const QXString<char>& key, char kind);
    ~IDataLocation() override = default;

    // The value at the location; missing modules and keys are created as the store's getters do. A
    // configuration location with a dotted key reads the transient module of the same name.
    IVariant& GetData(AGData& data) const;
    // Stores a value at the location. Configuration locations are never written (a warning is logged).
    void SetData(AGData& data, IVariant& value) const;
    // Marks the module changed (knowledge base only), after a value reached through GetData changed in place.
    void markDirty(AGData& data) const;

    const QXString<char>& module() const noexcept { return m_module; }
    const QXString<char>& key() const noexcept { return m_key; }
    DataLocation kind() const noexcept { return m_kind; }
    bool isSimpleKey() const noexcept { return m_simpleKey; }
    // The parts of a dotted key between the dots, empty parts dropped.
    const std::vector<QXString<char>>& keyPath() const noexcept { return m_path; }

private:
    QXString<char> m_module;
    QXString<char> m_key;
    DataLocation m_kind;
    bool m_simpleKey;
    std::vector<QXString<char>> m_path;
};

// In a Request: a boolean (false for a null location), then the module and key as strings and the kind as an
// unsigned byte. Reading refuses a kind above 2 with IException code 9218.
Request& operator<<(Request& r, const CountedPointer<IDataLocation>& location);
Request& operator>>(Request& r, CountedPointer<IDataLocation>& location);
