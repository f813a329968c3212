/*
 * Prints a dictionary tree as indented text and converts or merges between a dictionary of
 * dictionaries and a map of sections held by value. The section merge uses the plain conversion
 * for an empty target and otherwise passes each section that meets a dictionary to the key-by-key
 * merge.
 */
#include "Utils/Values/VDictionary.h"

void VDictionary::toString(QXString<char>& out, int indent) const {
    QXString<char> text;
    for (const auto& [key, value] : *this) {
        if (indent > 0)
            out.append(static_cast<size_t>(indent), ' ');
        out.append(key);
        if (value.type() == IVariant::kDictionary) {
            out.append(":\n");
            // With indent 0, an entry a holding b=5 prints "a:" and then " b:5"; a null pointer
            // leaves just the heading line.
            if (CountedPointer<VDictionary> nested = value.toVDictionary())
                nested->toString(out, indent + 1);
        } else {
            out.push_back(':');
            out.append(value.to(text));
            out.push_back('\n');
        }
    }
}

namespace QX::Util {

void convertToVDictionary(VDictionary& out, const VSectionMap& sections) {
    for (const auto& [name, section] : sections)
        out[name] = IVariant(section);
}

void convertToVDDictionary(VSectionMap& out, const VDictionary& in) {
    for (const auto& [name, value] : in) {
        CountedPointer<VDictionary> dictionary;
        value.to(dictionary);
        VDictionary& section = out[name];
        if (&section != dictionary.get())
            section = *dictionary;
    }
}

void mergeWithVDictionary(VDictionary& target, const VSectionMap& sections) {
    // With nothing to merge into, the plain conversion gives the same result without lookups.
    if (target.empty()) {
        convertToVDictionary(target, sections);
        return;
    }
    for (const auto& [name, section] : sections) {
        auto it = target.find(name);
        if (it == target.end()) {
            target.emplace(name, IVariant(section));
        } else if (it->second.type() == IVariant::kDictionary) {
            // Merged in place: the dictionary is shared with the value, so the change shows through `target`.
            if (CountedPointer<VDictionary> existing = it->second.toVDictionary())
                mergeWithVDictionary(*existing, section);
            else
                it->second = IVariant(section);
        } else {
            // A plain value has no entries to keep, so the section takes its place.
            it->second = IVariant(section);
        }
    }
}

void mergeWithVDictionary(VDictionary& target, const VDictionary& source) {
    if (&target == &source)
        return;
    // Merging {b:3, c:4} into {a:1, b:2} gives {a:1, b:3, c:4}.
    for (const auto& [key, value] : source)
        target[key] = value;
}

} // namespace QX::Util
