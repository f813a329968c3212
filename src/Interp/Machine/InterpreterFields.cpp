// Host access to script fields by name and by path, and the report of a failed script run.
#include <cstring>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptString.h"
#include "Supervisor/Api/ScriptLog.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// A field found in a class or its superclasses, with the class that declares it (static slots lie there).
struct FieldsFound {
    // Both members stay null when the search finds nothing. The pointer leads into the class's own
    // m_fields, so it is good only while that list is left unchanged.
    const JField* field = nullptr;
    // For an inherited field this is a superclass of the object's class, and a static slot number
    // counts within that superclass's m_data.
    const JClass* owner = nullptr;
};

// Compares name pointers and not their text, so the name must be the same interned pointer the
// class holds. The walk runs from the class up through m_super, so a subclass field hides one of
// the same name above it. A null class or name gives an empty result.
FieldsFound fieldsByName(const JClass* cls, const QXString<char>* name) {
    for (; cls != nullptr && name != nullptr; cls = cls->m_super)
        for (const JField& field : cls->m_fields)
            if (field.m_fieldName == name)
                return {&field, cls};
    return {};
}

// By text, for names that come from outside (never interned, so a stranger's paths do not grow the table).
FieldsFound fieldsByText(const JClass* cls, const QXString<char>& text) {
    // Same walk and same hiding order as fieldsByName, but at the cost of a text comparison for
    // each named field passed on the way.
    for (; cls != nullptr; cls = cls->m_super)
        for (const JField& field : cls->m_fields)
            if (field.m_fieldName != nullptr && *field.m_fieldName == text)
                return {&field, cls};
    return {};
}

// The slot of the field in `object` (or in its declaring class for a static one), `words` slots of it
// available; null when the slot lies outside the storage.
uint32_t* fieldsSlot(const FieldsFound& found, JObject* object, uint32_t words = 1) {
    if (found.field == nullptr)
        return nullptr;
    // Static fields are settled before the object is looked at, so they resolve even when there is
    // no object.
    if ((found.field->m_flags & JField::kStatic) != 0) {
        auto* owner = const_cast<JClass*>(found.owner);
        // The sum is taken in 64 bits so that a huge slot number cannot wrap around and pass. With
        // slot 3, two words wanted and four words of storage, 3 + 2 = 5 exceeds 4 and the answer
        // is null.
        return uint64_t(found.field->m_slot) + words <= owner->m_words ? owner->m_data + found.field->m_slot
                                                                       : nullptr;
    }
    // An array's storage holds elements, not fields, so a slot number means nothing there.
    if (object == nullptr || object->m_isArray)
        return nullptr;
    return uint64_t(found.field->m_slot) + words <= object->m_words ? object->m_data + found.field->m_slot
                                                                    : nullptr;
}

// Copies the bit pattern instead of converting the number: 0x3F000000 comes out as 0.5, not as
// 1056964608.
float fieldsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

// Reads a script string in two steps: the handle leads to the string object, and slot 0 of that
// object holds the handle of its character array. Both handles are checked against the table, and
// a null, stale or differently shaped object gives an empty variant, not an empty text.
IVariant Interpreter::GetVariantString(unsigned handle) const {
    if (handle == 0 || handle >= m_handleCount)
        return IVariant();
    const JObject* string = m_handles[handle].m_object;
    if (string == nullptr || string->m_isArray || string->m_words < 1)
        return IVariant();
    const uint32_t chars = string->m_data[0];
    if (chars == 0 || chars >= m_handleCount || m_handles[chars].m_object == nullptr ||
        !m_handles[chars].m_object->m_isArray)
        return IVariant();
    const auto* array = static_cast<const JArray*>(m_handles[chars].m_object);
    // Only these two element types are accepted, because the storage is read below as one byte per
    // character.
    if (array->m_elementType != kChar && array->m_elementType != kByte)
        return IVariant();
    const char* text = reinterpret_cast<const char*>(array->m_data);
    return IVariant(scriptstring::forNatives(text, array->m_length));
}

// The name has to be interned, since the lookup goes through fieldsByName. A missing object, an
// unknown field and a slot outside the storage all give an empty variant.
IVariant Interpreter::GetVariantFieldValue(unsigned handle, const QXString<char>* name) const {
    if (handle == 0 || handle >= m_handleCount || m_handles[handle].m_object == nullptr)
        return IVariant();
    const JReference& entry = m_handles[handle];
    const FieldsFound found = fieldsByName(entry.m_class, name);
    const uint32_t* slot = fieldsSlot(found, entry.m_object);
    // This also covers a field that was not found, so found.field can be used below without a
    // check of its own.
    if (slot == nullptr)
        return IVariant();
    switch (found.field->m_type) {
    case kReference:
        // Only references to strings have a value here; a null reference or another kind of object
        // normally ends as an empty variant.
        return GetVariantString(*slot);
    case kBoolean:
        // Only exactly 1 counts as true, which is what SetField stores for true.
        return IVariant(*slot == 1);
    case kFloat:
        // The float itself: a conversion through an integer would turn 0.5 into 0.
        return IVariant(fieldsFloat(*slot));
    default:
        return IVariant(int(*slot));
    }
}

// The length is checked once here; the recursion in fieldPathValue only ever passes on a shorter
// rest. Levels count from 1.
IVariant Interpreter::GetVariantFieldValue(unsigned handle, const QXString<char>& path) const {
    if (path.size() > kMaxFieldPathBytes)
        return IVariant();
    return fieldPathValue(handle, path, 1);
}

// Resolves one step of the path and hands the rest to itself with the referenced object. For
// "a.b[2]" level 1 follows a, and level 2 finds "b[2]", follows b and reads element 2.
IVariant Interpreter::fieldPathValue(unsigned handle, const QXString<char>& path, int level) const {
    if (level > kMaxFieldPathLevels || handle == 0 || handle >= m_handleCount ||
        m_handles[handle].m_object == nullptr)
        return IVariant();
    const JReference& entry = m_handles[handle];
    const size_t cut = path.find_first_of(".[");
    if (path.find('.') == QXString<char>::npos && path.find(']') == QXString<char>::npos) {
        const FieldsFound found = fieldsByText(entry.m_class, path);
        // The text is looked up first and the field's own interned name passed on, because the
        // by-name overload compares pointers.
        return found.field != nullptr ? GetVariantFieldValue(handle, found.field->m_fieldName) : IVariant();
    }
    if (cut == QXString<char>::npos)
        return IVariant();
    const FieldsFound head = fieldsByText(entry.m_class, path.substr(0, cut));
    const uint32_t* slot = fieldsSlot(head, entry.m_object);
    // Whatever follows a dot or a bracket needs an object to continue in, so a head that is not a
    // reference ends the path.
    if (slot == nullptr || head.field->m_type != kReference)
        return IVariant();
    const uint32_t sub = *slot;
    const QXString<char> rest = path.substr(cut + 1);
    const size_t close = rest.find(']');
    // Without a closing bracket, or with another opening one still ahead, the rest is treated as a
    // path of its own. A null sub needs no check here, as the next level refuses handle 0.
    if (close == QXString<char>::npos || rest.find('[') != QXString<char>::npos)
        return fieldPathValue(sub, rest, level + 1);

    // For "list[2]" the cut is at 4, the rest is "2]" and close is 1, so the index is 2. A
    // negative number turns into a very large unsigned one and fails the length check below.
    const uint32_t index = uint32_t(IVariant(rest.substr(0, close)).toInt32());
    if (sub == 0 || sub >= m_handleCount || m_handles[sub].m_object == nullptr || !m_handles[sub].m_object->m_isArray)
        return IVariant();
    const auto* array = static_cast<const JArray*>(m_handles[sub].m_object);
    if (index >= array->m_length)
        return IVariant();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(array->m_data);
    // Elements are packed by their type: one byte for boolean, char and byte, two for short, one
    // word for float and reference, two words for long and double. The offset must follow that
    // width.
    switch (array->m_elementType) {
    case kReference:
        return GetVariantString(array->m_data[index]);
    case kBoolean:
        return IVariant(bytes[index] == 1);
    case kChar:
        return IVariant(int(bytes[index]));
    case kByte:
        // The cast through int8_t keeps the sign: a stored 0xFF reads as -1, while the char case
        // above gives 255.
        return IVariant(int(int8_t(bytes[index])));
    case kShort: {
        int16_t v;
        std::memcpy(&v, bytes + 2 * uint64_t(index), sizeof v);
        return IVariant(int(v));
    }
    case kFloat:
        return IVariant(fieldsFloat(array->m_data[index]));
    case kDouble:
    case kLong:
        // Each element takes two words, so element 3 begins at word 6.
        return IVariant(int(array->m_data[2 * uint64_t(index)]));
    default:
        return IVariant(int(array->m_data[index]));
    }
}

// Gives 0 for a bad handle, an unknown field and a field of another type, just as for a null
// reference, so the caller cannot tell these apart.
int Interpreter::GetFieldReference(unsigned handle, const QXString<char>* name) const {
    if (handle == 0 || handle >= m_handleCount || m_handles[handle].m_object == nullptr)
        return 0;
    const FieldsFound found = fieldsByName(m_handles[handle].m_class, name);
    const uint32_t* slot = fieldsSlot(found, m_handles[handle].m_object);
    return slot != nullptr && found.field->m_type == kReference ? int(*slot) : 0;
}

// An unusable handle returns before names is touched. The flag adds only bit 0x20 to the mask
// handed to GetFields.
void Interpreter::GetVars(int handle, std::vector<const QXString<char>*>& names, bool flag) {
    if (handle <= 0 || uint32_t(handle) >= m_handleCount || m_handles[handle].m_object == nullptr ||
        m_handles[handle].m_class == nullptr)
        return;
    m_handles[handle].m_class->GetFields(names, flag ? 0x4021 : 0x4001, true);
}

// A bad handle or an unknown field is ignored without a report; a string or array that cannot be
// made is logged and leaves the field as it was.
void Interpreter::SetField(int handle, const QXString<char>* name, const IVariant& value) {
    if (handle <= 0 || uint32_t(handle) >= m_handleCount || m_handles[handle].m_object == nullptr)
        return;
    // The object's body never moves; the handle table may, while strings are made.
    JObject* object = m_handles[handle].m_object;
    const FieldsFound found = fieldsByName(m_handles[handle].m_class, name);
    const uint32_t type = found.field != nullptr ? found.field->m_type : 0;
    // A wide value is written as two words, so both must lie inside the storage. For a missing
    // field the type is 0 and the slot null, and the switch is never reached.
    uint32_t* slot = fieldsSlot(found, object, JField::isWide(type) ? 2 : 1);
    if (slot == nullptr)
        return;
    switch (type) {
    case kBoolean:
        *slot = value.toBool() ? 1 : 0;
        return;
    case kReference:
        // The new string or array is complete before the slot is written, so an exception halfway
        // leaves the old reference in place.
        try {
            uint32_t made = 0;
            if (value.type() == IVariant::kArray) {
                const IVariant::VArray& elements = value.toVArray();
                made = uint32_t(NewArray(uint32_t(elements.size()), m_loader.m_stringName));
                for (size_t i = 0; i < elements.size(); ++i) {
                    const int string = NewString(elements[i].toString());
                    // The array is looked up through its handle on each turn, since making the
                    // string just before may have moved the table.
                    static_cast<JArray*>(m_handles[made].m_object)->m_data[i] = uint32_t(string);
                }
            } else {
                made = uint32_t(NewString(value.toString()));
            }
            *slot = made;
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "Script", "Interpreter", "SetField",
                   "Cannot store into " << *name << ": " << e.message());
        }
        return;
    case kFloat: {
        // The float's bits: a conversion through an integer would store 0.5 as 0.
        const float f = value.toFloat32();
        std::memcpy(slot, &f, sizeof f);
        return;
    }
    case kDouble: {
        const double d = value.toDouble();
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        // The low half goes first: 1.0 has the bits 0x3FF0000000000000, which gives slot[0] = 0
        // and slot[1] = 0x3FF00000.
        slot[0] = uint32_t(bits);
        slot[1] = uint32_t(bits >> 32);
        return;
    }
    case kLong: {
        const uint64_t v = uint64_t(value.toInt64());
        // Same word order as for a double: 4294967301, which is 2^32 + 5, is stored as 5 and then
        // 1.
        slot[0] = uint32_t(v);
        slot[1] = uint32_t(v >> 32);
        return;
    }
    default:
        *slot = uint32_t(value.toInt32());
        return;
    }
}

namespace {

// The source line of a frame's current instruction (0 when its class has no lines).
uint32_t interpreterFrameLine(const JFrame* f) {
    // A program counter before the start of the code would make the unsigned offset below wrap, so
    // it counts as having no line.
    if (f == nullptr || f->m_method == nullptr || f->m_pc == nullptr || f->m_code == nullptr ||
        f->m_pc < f->m_code)
        return 0;
    return f->m_method->lineAt(uint32_t(f->m_pc - f->m_code));
}

} // namespace

// Ends the whole script run and not just the failing method: the frames are gone on return, so a
// caller must not use a frame it held before. Exceptions raised while the report is built are
// caught here.
void Interpreter::reportError(const QXString<char>& message) {
    // Counted before the report is built, so the fault is counted even when the report fails.
    m_faultCount.fetch_add(1, std::memory_order_acq_rel);
    try {
        // The place first: the class, the method and the source line of the innermost script frame.
        const JFrame* current = m_currentFrame;
        StringStream place;
        // If any of these names is missing, the place stays empty; the text then has no "In ...:"
        // prefix and no fault goes into the learner's record.
        if (current != nullptr && current->m_class != nullptr && current->m_class->m_className != nullptr &&
            current->m_method != nullptr && current->m_method->m_methodName != nullptr) {
            place << *current->m_class->m_className << "." << *current->m_method->m_methodName;
            if (const uint32_t line = interpreterFrameLine(current))
                place << ", line " << line;
            else if (current->m_pc != nullptr && current->m_code != nullptr)
                place << ", code offset " << int64_t(current->m_pc - current->m_code);
        }
        const QXString<char> where = place.str();
        QXString<char> text =
            (where.empty() ? QXString<char>() : "In " + where + ": ") + message + "\nCallStack:";
        int shown = 0;
        // Runs from the innermost frame outwards and stops at kMaxReportedFrames, so a runaway
        // recursion does not yield an endless text.
        for (const JFrame* f = m_currentFrame; f != nullptr && shown < kMaxReportedFrames; f = f->m_prev, ++shown) {
            StringStream line;
            const JMethod* method = f->m_method;
            line << "\n " << (f->m_class != nullptr && f->m_class->m_className != nullptr ? *f->m_class->m_className
                                                                                          : QXString<char>())
                 << "." << (method != nullptr && method->m_methodName != nullptr ? *method->m_methodName : QXString<char>())
                 << " " << (method != nullptr && method->m_signature != nullptr ? *method->m_signature : QXString<char>())
                 << " " << (f->m_pc != nullptr && f->m_code != nullptr ? int64_t(f->m_pc - f->m_code) : int64_t(0));
            if (const uint32_t number = interpreterFrameLine(f))
                line << " line " << number;
            text += line.str();
        }
        const QXString<char> className = current != nullptr && current->m_class != nullptr &&
                                                 current->m_class->m_className != nullptr
                                             ? *current->m_class->m_className
                                             : QXString<char>("UnknownClass");
        const QXString<char> functionName = current != nullptr && current->m_method != nullptr &&
                                                    current->m_method->m_methodName != nullptr
                                                ? *current->m_method->m_methodName
                                                : QXString<char>("UnknownMethod");
        AppLog::recordEvent(AppLog::kError);
        AppLog::printMessageString(className, functionName, text, QXString<char>("Script"), AppLog::kError,
                                   __FILE__, nullptr);
        if (m_native->isUserUs() && m_native->m_runtime != nullptr)
            m_native->m_runtime->ScriptError("Script Error: %s", text.c_str());
        // The course's authors learn of it through the server: the fault goes into the learner's record of
        // the activity (once per place and activity; nothing while no learner works).
        if (!where.empty())
            supapi::ScriptLog::installed().recordFault("ScriptError", where, message, false);
    } catch (...) {
        // The second attempt uses only the bare message and fixed names, so it does not depend on
        // the frames or on the text that could not be built.
        try {
            AppLog::printMessageString("Unknown", "Unknown", message, "Script", AppLog::kError, __FILE__, nullptr);
        } catch (...) {
            // Nothing more can be said; the frame chain is emptied below all the same.
        }
    }
    // A frame left current would stop every later collection.
    deleteFrames();
}
