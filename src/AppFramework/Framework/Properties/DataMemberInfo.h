// _data_member_info: the static description of one node property (its id in scene files, its interned name,
// value type, kind, flags, pin flags, members of a compound and range). Records never change after static
// initialisation and are compared by address.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

struct _data_member_info {
    // Flags bits.
    static constexpr uint16_t kReadable = 0x0001;
    static constexpr uint16_t kSettable = 0x0002;
    static constexpr uint16_t kDefaultPin = 0x0010;
    static constexpr uint16_t kRangeValid = 0x1000;

    uint32_t id;
    const QXString<char>* name;
    uint16_t valueType; // the IVariant tag, 0 for a compound
    uint16_t kind;
    uint16_t flags;
    uint16_t pinFlags;
    const _data_member_info** subProps; // null-terminated members of a compound, or null
    float rangeMin;
    float rangeMax;

    // Whether `other` is one of this record's direct members (members of nested compounds do not count).
    bool IsSubProperty(const _data_member_info* other) const;
    // The number of direct members; 0 for a simple property.
    unsigned DirectMemberCount() const;
};

// The number of leaf members of the compound *p (nested compounds count their leaves); 0 for a simple
// property.
unsigned NumSubProps(const _data_member_info** p);

// The dotted name, relative to the compound, of leaf number `index` (depth first from 0) of the member array
// `subProps`; empty when there is no such leaf.
QXString<char> getCompoundName(const _data_member_info** subProps, int index);
