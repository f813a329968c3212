// ProjBagVer: a reference to a project bag (a named part of another asset bag) in a version, with the keys of
// the parts inside it that are needed (none: the whole bag). PbvMap keeps them under the name of the part of
// the file that holds the reference; ProjectBagVersionList is a flat list of them. Both merge a reference to
// a bag they already hold instead of adding it again.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Utils/Text/QXString.h"

class ProjBagVer {
public:
    ProjBagVer() = default;
    ProjBagVer(const QXString<char>* project, const QXString<char>* bag, uint32_t version)
        : m_version(version), m_bag(bag), m_project(project) {}
    virtual ~ProjBagVer() = default;
    ProjBagVer(const ProjBagVer&) = default;
    ProjBagVer& operator=(const ProjBagVer&) = default;

    // The same project and bag objects (interned strings); versions and keys take no part.
    bool equals(const ProjBagVer& other) const {
        return m_project == other.m_project && m_bag == other.m_bag;
    }
    // Appends the key unless one of the same text is there.
    void AddKey(const QXString<char>& key);
    void AddKeys(const std::list<QXString<char>>& keys);
    // Raises the version to `version` when that is greater; never lowers it.
    void LatestVersion(uint32_t version);

    std::list<QXString<char>> m_keys;
    uint32_t m_version = 0;
    const QXString<char>* m_bag = nullptr;
    const QXString<char>* m_project = nullptr;
};

class ProjectBagVersionList : public std::vector<ProjBagVer> {
public:
    // Merges into the first equal entry (its keys gain the new ones, its version rises), else appends a copy.
    void AddPbv(const ProjBagVer& pbv);
};

// Keyed by interned strings compared by identity; entries under one key keep their order of addition.
class PbvMap : public std::multimap<const QXString<char>*, ProjBagVer> {
public:
    // Merges into the equal entry under `key` (an empty key list on either side leaves the entry without
    // keys: the whole bag stays needed; the version rises), else inserts a copy after the key's entries.
    void AddPbv(const QXString<char>* key, const ProjBagVer& pbv);
    // Every entry (a null or empty key) or the entries under `key`, merged into `out` in map order.
    void GetProjList(ProjectBagVersionList& out, const QXString<char>* key) const;
};
