// IProperty and IPropertyList: property values as node classes hand them out and take them in. A compound
// value (a rectangle, a pen, a colour) occupies a run of consecutive entries; a simple property one entry.
// Lists are stored in scene files as a count and, per entry, the property id, a string index and the value.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "AppFramework/Framework/Properties/DataMemberInfo.h"
#include "Utils/Values/IVariant.h"

class FileBase;
class Storage;

struct IProperty {
    IProperty() = default;
    IProperty(const QXString<char>* n, const _data_member_info* i, const IVariant& v, uint8_t t = 0)
        : name(n), info(i), value(v), tag(t) {}
    // Takes a value made for the entry over instead of copying it (Get implementations append temporaries).
    IProperty(const QXString<char>* n, const _data_member_info* i, IVariant&& v, uint8_t t = 0)
        : name(n), info(i), value(std::move(v)), tag(t) {}

    // The pin through which the value came or is to go; null for values read directly from a node.
    const QXString<char>* name = nullptr;
    // The property's record (the compound's record on the head of a run).
    const _data_member_info* info = nullptr;
    IVariant value;
    uint8_t tag = 0;

    // Reads one stored entry. The record comes from the class registry's table of ids; an id without a
    // registered record leaves `info` null (callers never apply such an entry).
    void Read(FileBase* file, Storage& in);
};

class IPropertyList : public std::vector<IProperty> {
public:
    using std::vector<IProperty>::vector;

    // Appends the entries stored at the stream's position. Entries whose id has no registered record are
    // read and dropped, so that nothing is applied under a record that was never registered.
    void Read(FileBase* file, Storage& in);
    // Writes every entry in the current form (32-bit ids).
    void Write(FileBase* file, Storage& out) const;
    // Appends the entries of one value delivered through a pin: one entry for a simple property; for a
    // compound an array with one element per direct member (head with `info`, then continuation entries).
    // Returns how many entries it appended; 0 for an array of the wrong length.
    unsigned int AddPinData(const QXString<char>* name, const _data_member_info* info, const IVariant& value,
                            unsigned int tag);
    // Compares this list with [first, last): names and values, entry by entry, while both last. True when
    // this list was exhausted.
    bool EqualTo(std::vector<IProperty>::const_iterator first,
                 std::vector<IProperty>::const_iterator last) const;
};

namespace NodeProps {
// The format version that node records of files written now carry, and that is assumed without a file.
constexpr uint32_t kCurrentFormatVersion = 0x90044;
// The format version of `file`'s data (the current version without a file).
uint32_t formatVersionOf(const FileBase* file);
// The interned string at `index` of `file`'s string table; the table's first entry (the empty string) for an
// index at or beyond its end, and the empty string without a file.
const QXString<char>* stringAt(const FileBase* file, uint32_t index);
// The index of `str` in `file`'s string table; 0 for null, for a string not in it, or without a file.
uint32_t stringIndex(const FileBase* file, const QXString<char>* str);
} // namespace NodeProps

// The continuation record (id 1, "~"): the later entries of a run built from an array.
extern _data_member_info g_PropDef_Cont;
