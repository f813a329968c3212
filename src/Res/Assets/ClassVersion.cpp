/*
 * Orders, compares and looks up class versions. Sorting and duplicate removal ignore the case of
 * names, and equality agrees with the sort order, so equal entries end up side by side for
 * std::unique. Lookup compares name pointers instead.
 */
#include "Res/Assets/ClassVersion.h"

#include <strings.h>

#include <algorithm>

namespace {

int compareClassNames(const QXString<char>* a, const QXString<char>* b) {
    if (a == b)
        return 0;
    // A null name sorts before a set one: with a null and b set the result is -1.
    if (!a || !b)
        return a ? 1 : -1;
    return strcasecmp(a->c_str(), b->c_str());
}

} // namespace

bool ClassVersion::operator<(const ClassVersion& other) const {
    const int byName = compareClassNames(name, other.name);
    if (byName != 0)
        return byName < 0;
    if (isClass != other.isClass)
        return !isClass;
    return version < other.version;
}

bool ClassVersion::operator==(const ClassVersion& other) const {
    if (version != other.version || isClass != other.isClass)
        return false;
    if (name == other.name)
        return true;
    return name && other.name && strcasecmp(name->c_str(), other.name->c_str()) == 0;
}

void ClsVerList::RemoveDuplicateClasses() {
    std::stable_sort(begin(), end());
    erase(std::unique(begin(), end()), end());
}

uint32_t ClsVerList::LookupClassVersion(const QXString<char>* name, bool& found) const {
    for (const ClassVersion& entry : *this)
        if (entry.isClass && entry.name == name) {
            found = true;
            return entry.version;
        }
    found = false;
    return 1;
}
