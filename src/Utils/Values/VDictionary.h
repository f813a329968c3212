// VDictionary: the reference-counted, ordered map from text keys to IVariant values, also a tree of sections
// when values are dictionaries; and the QX::Util conversions between a dictionary of dictionaries and a map
// of sections.
#pragma once

#include <map>

#include "Utils/Values/IVariant.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

// Keys are ordered byte by byte (unsigned, case-sensitive, a proper prefix first). A new dictionary has
// reference count 1; held in CountedPointer<VDictionary> or shared through tag-12 variants. Copies copy every
// entry (and nested dictionaries deeply), never the count.
class VDictionary : public std::map<QXString<char>, IVariant>, public CountedBody {
public:
    using base_type = std::map<QXString<char>, IVariant>;

    VDictionary() = default;
    VDictionary(const VDictionary& other) : base_type(other), CountedBody() {}
    VDictionary(VDictionary&& other) noexcept : base_type(std::move(other)), CountedBody() {}
    ~VDictionary() override = default;

    VDictionary& operator=(const VDictionary& other) {
        if (this != &other)
            base_type::operator=(other);
        return *this;
    }
    VDictionary& operator=(VDictionary&& other) noexcept {
        if (this != &other)
            base_type::operator=(std::move(other));
        return *this;
    }

    using base_type::operator[];
    // The value under `key`, inserted as null when missing. A null key is the empty key.
    IVariant& operator[](const char* key) { return base_type::operator[](QXString<char>(key ? key : "")); }

    // Appends (without clearing `out`) one line "key:text" per entry in key order, each indented by
    // `indent` blanks; a dictionary value is a line "key:" followed by its own entries indented one more.
    void toString(QXString<char>& out, int indent) const;
};

// Configuration sections by name, each a dictionary held by value.
using VSectionMap = std::map<QXString<char>, VDictionary>;

namespace QX::Util {

// Puts a copy of every section into `out` as a dictionary value under the section's name.
void convertToVDictionary(VDictionary& out, const VSectionMap& sections);

// Makes a section of every entry of `in`: the section of that name (added when missing) takes the entries of
// a dictionary value, and becomes empty for any other value. Sections of `out` not named in `in` are kept.
void convertToVDDictionary(VSectionMap& out, const VDictionary& in);

// Merges sections into a dictionary of dictionaries: a section whose name holds a dictionary is merged into
// it (as by the dictionary merge below); any other value, or a missing one, becomes a copy of the section.
void mergeWithVDictionary(VDictionary& target, const VSectionMap& sections);

// Copies every entry of `source` into `target`, replacing the values of keys it already has (a dictionary
// value is replaced as a whole; nothing is merged below the first level).
void mergeWithVDictionary(VDictionary& target, const VDictionary& source);

} // namespace QX::Util
