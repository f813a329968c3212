// DelegateNames: the script handler names a node keeps as string properties (the method node's two, the
// listener node's nine). A table gives each name its property, its map key and the base name that files of
// format 0x9003F and older imply after the node's method prefix.
#pragma once

#include <array>
#include <cstddef>

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

struct DelegateNameInfo {
    const _data_member_info* property;
    const char* mapKey;
    // Appended to the method prefix for old files; null: the prefix alone.
    const char* legacySuffix;
};

template <size_t N> class DelegateNames {
public:
    explicit DelegateNames(const std::array<DelegateNameInfo, N>& table) : m_table(&table) {}

    const QXString<char>& operator[](size_t i) const { return m_names[i]; }
    QXString<char>& operator[](size_t i) { return m_names[i]; }

    // The index of the name a property stands for, or N.
    size_t indexOf(const _data_member_info* info) const {
        for (size_t i = 0; i < N; ++i)
            if ((*m_table)[i].property == info)
                return i;
        return N;
    }
    // Appends the property's value; false for a property not in the table.
    bool get(const _data_member_info* info, IPropertyList& out) const {
        const size_t i = indexOf(info);
        if (i == N)
            return false;
        out.emplace_back(nullptr, info, IVariant(m_names[i]), 0);
        return true;
    }
    // Stores the string form of the value and reports the change; false for a property not in the table.
    bool set(ISceneGNode& node, const _data_member_info* info, const IVariant& value) {
        const size_t i = indexOf(info);
        if (i == N)
            return false;
        m_names[i] = value.toString();
        node.onPropertyChanged(info);
        return true;
    }
    void readMap(const VDictionary& members) {
        for (size_t i = 0; i < N; ++i)
            ISceneGNode::tryFetchMapBasedString(members, QXString<char>((*m_table)[i].mapKey), m_names[i]);
    }
    void writeMap(VDictionary& members) const {
        for (size_t i = 0; i < N; ++i)
            ISceneGNode::putMapBasedString(QXString<char>((*m_table)[i].mapKey), m_names[i], members);
    }
    // The names old files imply.
    void applyLegacyNames(const QXString<char>& prefix) {
        for (size_t i = 0; i < N; ++i) {
            const char* suffix = (*m_table)[i].legacySuffix;
            m_names[i] = suffix != nullptr ? prefix + QXString<char>(suffix) : prefix;
        }
    }

private:
    const std::array<DelegateNameInfo, N>* m_table;
    std::array<QXString<char>, N> m_names;
};
