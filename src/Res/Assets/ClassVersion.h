// ClassVersion and ClsVerList: the script classes (and project-bag dependencies of the form project.bag) that
// a compiled asset file needs, each with its version. The list is kept in the order of addition until
// RemoveDuplicateClasses sorts it (names without regard to case, bag dependencies before classes, smaller
// versions first) and drops duplicates.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"

struct ClassVersion {
    ClassVersion() = default;
    ClassVersion(const QXString<char>* name, uint32_t version, bool isClass)
        : name(name), version(version), isClass(isClass) {}

    const QXString<char>* name = nullptr; // interned; never null in a list
    uint32_t version = 0;
    bool isClass = true; // false: a project-bag dependency named project.bag

    // Sorting order: names folded to one case, then bag dependencies first, then smaller versions.
    bool operator<(const ClassVersion& other) const;
    // Equal versions and flags, and the same interned name or names equal without regard to case.
    bool operator==(const ClassVersion& other) const;
};

class ClsVerList : public std::vector<ClassVersion> {
public:
    // Sorts by ClassVersion's order and removes every entry equal to the one before it.
    void RemoveDuplicateClasses();
    // The version of the first class entry (flag true) whose name is the very interned object `name`; 1 with
    // `found` false when there is none.
    uint32_t LookupClassVersion(const QXString<char>* name, bool& found) const;
};
