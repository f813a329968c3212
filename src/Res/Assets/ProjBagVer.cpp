/*
 * Merges a project bag reference into the entry already held for that bag, joining the keys and
 * keeping the greater version. GetProjList sends map entries through the flat list's AddPbv, so a
 * bag stored under several map keys comes out as one entry.
 */
#include "Res/Assets/ProjBagVer.h"

#include <algorithm>

void ProjBagVer::AddKey(const QXString<char>& key) {
    if (std::find(m_keys.begin(), m_keys.end(), key) == m_keys.end())
        m_keys.push_back(key);
}

void ProjBagVer::AddKeys(const std::list<QXString<char>>& keys) {
    for (const QXString<char>& key : keys)
        AddKey(key);
}

void ProjBagVer::LatestVersion(uint32_t version) {
    if (version > m_version)
        m_version = version;
}

void ProjectBagVersionList::AddPbv(const ProjBagVer& pbv) {
    for (ProjBagVer& entry : *this)
        if (entry.equals(pbv)) {
            entry.AddKeys(pbv.m_keys);
            entry.LatestVersion(pbv.m_version);
            return;
        }
    push_back(pbv);
}

void PbvMap::AddPbv(const QXString<char>* key, const ProjBagVer& pbv) {
    auto [first, last] = equal_range(key);
    for (auto it = first; it != last; ++it) {
        ProjBagVer& entry = it->second;
        if (!entry.equals(pbv))
            continue;
        // An empty key list means the whole bag: {a} merged with {} becomes {}, and {} merged with
        // {a} stays {}. Only two non-empty lists are joined, {a} and {b} giving {a, b}.
        if (pbv.m_keys.empty())
            entry.m_keys.clear();
        else if (!entry.m_keys.empty())
            entry.AddKeys(pbv.m_keys);
        entry.LatestVersion(pbv.m_version);
        return;
    }
    insert(last, {key, pbv}); // after the entries already under the key
}

void PbvMap::GetProjList(ProjectBagVersionList& out, const QXString<char>* key) const {
    if (!key || key->empty()) {
        for (const auto& [k, pbv] : *this)
            out.AddPbv(pbv);
        return;
    }
    auto [first, last] = equal_range(key);
    for (auto it = first; it != last; ++it)
        out.AddPbv(it->second);
}
