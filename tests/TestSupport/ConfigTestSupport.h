// Helpers shared by the configuration tests: a memory-only configuration and a compact text picture of a
// configuration's sections.
#pragma once

#include <string>

#include "Utils/Config/AConfigFile.h"

// A configuration that lives in memory only; commit writes nothing and succeeds.
class MemoryConfig : public AConfigFile {
public:
    explicit MemoryConfig(bool writable = true) : AConfigFile(writable) {}
    MemoryConfig(const VSectionMap& sections, bool writable = true) : AConfigFile(sections, writable) {}
    bool commit() override { return true; }
};

// "[name] key=value key=value [name] ..." in section and key order; a boolean value shows as <true>/<false>,
// a null one as <null>, so that kinds are visible.
inline std::string shape(const VSectionMap& sections) {
    std::string out;
    for (const auto& [name, section] : sections) {
        out += (out.empty() ? "[" : " [") + name + "]";
        for (const auto& [key, value] : section) {
            out += " " + key + "=";
            if (value.isNull())
                out += "<null>";
            else if (value.type() == IVariant::kBool)
                out += value.toBool() ? "<true>" : "<false>";
            else
                out += value.toString();
        }
    }
    return out;
}

inline std::string shape(const AConfigFile& config) {
    return shape(config.sections());
}
