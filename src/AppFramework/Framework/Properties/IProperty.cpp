/*
 * Moves property values between node lists, pins and scene files. Read resolves a stored id to its
 * record and a string index to an interned name; Write turns both back into numbers. AddPinData
 * lays a compound out as a run of entries, which EqualTo later compares without looking at the
 * records.
 */
#include "AppFramework/Framework/Properties/IProperty.h"

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

namespace NodeProps {

uint32_t formatVersionOf(const FileBase* file) {
    return file != nullptr ? file->GetFormatVersion() : kCurrentFormatVersion;
}

const QXString<char>* stringAt(const FileBase* file, uint32_t index) {
    if (file == nullptr)
        return UniqueString::GetEmpty();
    const auto& strings = file->GetStringTable().strings();
    if (index < strings.size())
        return strings[index];
    return strings.empty() ? UniqueString::GetEmpty() : strings[0];
}

uint32_t stringIndex(const FileBase* file, const QXString<char>* str) {
    return file != nullptr ? file->GetStringTable().GetID(str) : 0;
}

} // namespace NodeProps

void IProperty::Read(FileBase* file, Storage& in) {
    uint32_t id;
    // Files up to version 0x90015 store the id in one byte, so their entries cannot name a
    // property above 255.
    if (NodeProps::formatVersionOf(file) > 0x90015) {
        in >> id;
    } else {
        unsigned char small;
        in >> small;
        id = small;
    }
    info = IClassDescription::GetPropertyInfoById(id);
    uint32_t nameIndex;
    in >> nameIndex;
    // Name and value are read even when the id is unknown; otherwise the next entry would start in
    // the middle of this one.
    name = NodeProps::stringAt(file, nameIndex);
    in >> value;
    tag = 0;
}

void IPropertyList::Read(FileBase* file, Storage& in) {
    short count;
    in >> count;
    if (count <= 0)
        return;
    reserve(size() + Storage::reserveFor(static_cast<uint64_t>(count), sizeof(IProperty)));
    for (short i = 0; i < count; ++i) {
        IProperty entry;
        entry.Read(file, in);
        if (entry.info != nullptr)
            push_back(std::move(entry));
    }
}

void IPropertyList::Write(FileBase* file, Storage& out) const {
    out << static_cast<short>(size());
    for (const IProperty& entry : *this) {
        // An entry without a record is stored under id 0, whose slot in the id table is null.
        out << static_cast<uint32_t>(entry.info != nullptr ? entry.info->id : 0);
        out << NodeProps::stringIndex(file, entry.name);
        out << entry.value;
    }
}

unsigned int IPropertyList::AddPinData(const QXString<char>* name, const _data_member_info* info,
                                       const IVariant& value, unsigned int tag) {
    if (info == nullptr)
        return 0;
    if (info->subProps == nullptr) {
        emplace_back(name, info, value, static_cast<uint8_t>(tag));
        return 1;
    }
    if (value.type() != IVariant::kArray)
        return 0;
    const IVariant::VArray& elements = value.toVArray();
    // A rectangle takes exactly four elements; a nested compound counts as one.
    if (elements.size() != info->DirectMemberCount() || elements.empty())
        return 0;
    emplace_back(name, info, elements[0], static_cast<uint8_t>(tag));
    // Continuations share one record, so the position in the run is all that ties an element to
    // its member.
    for (size_t i = 1; i < elements.size(); ++i)
        emplace_back(nullptr, &g_PropDef_Cont, elements[i], static_cast<uint8_t>(tag));
    return static_cast<unsigned int>(elements.size());
}

bool IPropertyList::EqualTo(std::vector<IProperty>::const_iterator first,
                            std::vector<IProperty>::const_iterator last) const {
    auto mine = begin();
    for (; mine != end() && first != last; ++mine, ++first) {
        // Names are interned, so comparing pointers compares texts.
        if (mine->name != first->name || !(mine->value == first->value))
            return false;
    }
    // A one-entry list therefore equals a longer range whose first entry matches, and an empty
    // list equals any range.
    return mine == end();
}
