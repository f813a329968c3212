/*
 * Walks the member arrays that hang off a property record: one level deep for membership and
 * direct counts, recursively for leaf counts and dotted names. NumSubProps and findLeaf visit
 * leaves alike, so the valid leaf indexes of a compound run from 0 to NumSubProps minus 1.
 */
#include "AppFramework/Framework/Properties/DataMemberInfo.h"

bool _data_member_info::IsSubProperty(const _data_member_info* other) const {
    if (subProps == nullptr)
        return false;
    // Compares addresses, so a separate record with the same id does not match.
    for (const _data_member_info** p = subProps; *p != nullptr; ++p)
        if (*p == other)
            return true;
    return false;
}

unsigned _data_member_info::DirectMemberCount() const {
    unsigned n = 0;
    if (subProps != nullptr)
        while (subProps[n] != nullptr)
            ++n;
    return n;
}

unsigned NumSubProps(const _data_member_info** p) {
    if (p == nullptr || *p == nullptr || (*p)->subProps == nullptr)
        return 0;
    unsigned leaves = 0;
    for (const _data_member_info** m = (*p)->subProps; *m != nullptr; ++m)
        leaves += (*m)->subProps != nullptr ? NumSubProps(m) : 1;
    // The pen has 11 direct members but 17 leaves, since its colour components count as 7.
    return leaves;
}

namespace {

// Finds leaf `index` below `subProps`, counting down `index` over the leaves passed; appends its dotted name.
bool findLeaf(const _data_member_info** subProps, int& index, QXString<char>& out) {
    for (const _data_member_info** m = subProps; *m != nullptr; ++m) {
        if ((*m)->subProps == nullptr) {
            if (index == 0) {
                out += *(*m)->name;
                return true;
            }
            // Only leaves use up the index, which nested calls share by reference.
            --index;
            continue;
        }
        QXString<char> inner;
        if (findLeaf((*m)->subProps, index, inner)) {
            out += *(*m)->name;
            out += ".";
            out += inner;
            return true;
        }
    }
    return false;
}

} // namespace

QXString<char> getCompoundName(const _data_member_info** subProps, int index) {
    QXString<char> out;
    if (subProps == nullptr || index < 0)
        return out;
    // Clears the text when the index lies beyond the last leaf.
    if (!findLeaf(subProps, index, out))
        out.clear();
    return out;
}
