// Creation of script objects, strings and arrays.
#include <cstring>
#include <limits>

#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptString.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Builds script objects, strings and arrays as entries in the interpreter's handle table and
// returns their integer handles, with 0 meaning an object or string could not be made. Arrays end
// up in newArrayEntry, which sizes the storage; objects go through myNewObj, which runs the
// constructor on the interpreter's own stack; a string joins one of each. Both paths add to a
// shared byte count. Allocating can move the table, so entries are looked up again by handle
// afterwards. Array sizes that are negative or too large throw through objectsFault instead of
// returning 0.
[[noreturn]] void objectsFault(const char* what, uint64_t value) {
    StringStream ss;
    ss << what << " " << value;
    throw IException(static_cast<IException::Code>(Interpreter::kScriptFault), ss.str());
}

} // namespace

// Adds in 64 bits and saturates, so the running total sticks at 2147483647 instead of wrapping
// negative: 2147483000 plus 1000 ends at that limit.
void Interpreter::countBytes(uint32_t bytes) {
    const int64_t total = int64_t(m_allocatedBytes) + bytes;
    m_allocatedBytes = int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

int Interpreter::newArrayEntry(uint32_t count, uint32_t type, JClass* cls) {
    // Counts arrive unsigned, so -1 from a script shows up as 4294967295; the message prints its
    // magnitude, 1.
    if (count > uint32_t(std::numeric_limits<int32_t>::max()))
        objectsFault("negative array size", uint64_t(int64_t(int32_t(count)) * -1));
    uint64_t bytes = 0;
    switch (type) {
    case kBoolean:
    case kChar:
    case kByte:
        // Rounds one-byte elements up to whole 32-bit words, so 5 elements take 8 bytes. kChar is
        // one byte per element too, which NewString relies on when it copies raw text.
        bytes = (uint64_t(count) + 3) & ~uint64_t(3);
        break;
    case kShort:
        bytes = (uint64_t(count) * 2 + 3) & ~uint64_t(3);
        break;
    case kFloat:
    case kInt:
    case kReference:
        bytes = uint64_t(count) * 4;
        break;
    case kDouble:
    case kLong:
        bytes = uint64_t(count) * 8;
        break;
    default:
        break;
    }
    // This has to come before the narrowing to uint32_t: 2147483647 elements of 8 bytes do not fit
    // in 32 bits.
    if (bytes > kMaxArrayBytes)
        objectsFault("array storage too large, bytes:", bytes);
    // The unique_ptr owns the array until the table does, so a throw from AllocHandle does not
    // leak it.
    std::unique_ptr<JArray> array(JArray::create(count, type, uint32_t(bytes)));
    const int handle = AllocHandle();
    m_handles[handle].m_class = cls;
    m_handles[handle].m_object = array.release();
    countBytes(uint32_t(bytes));
    return handle;
}

int Interpreter::NewArray(uint32_t count, JTypes type) {
    if (count > uint32_t(std::numeric_limits<int32_t>::max()))
        objectsFault("negative array size", uint64_t(-int64_t(int32_t(count))));
    const QXString<char>* className =
        uint32_t(type) < std::size(m_arrayClassNames) ? m_arrayClassNames[type] : nullptr;
    // A type with no class name gets a null class; a named one is loaded only if the lookup
    // misses.
    JClass* cls = className != nullptr ? m_loader.FindClass(className) : nullptr;
    if (className != nullptr && cls == nullptr)
        cls = m_loader.LoadClassFile(className, ClsVerList());
    return newArrayEntry(count, type, cls);
}

int Interpreter::NewArray(uint32_t count, const QXString<char>* elementClass) {
    const QXString<char> element = elementClass != nullptr ? *elementClass : QXString<char>();
    // "Foo" becomes "[LFoo;", while an element that is itself an array just gains a bracket, "[I"
    // to "[[I".
    const QXString<char> name = !element.empty() && element[0] == '[' ? "[" + element : "[L" + element + ";";
    JClass* cls = m_loader.LoadClassFile(UniqueString::Get(name), ClsVerList());
    return newArrayEntry(count, kReference, cls);
}

// Recurses once per dimension, reading one entry of counts at each level. "[[I" with counts 2 and
// 3 makes a two-element reference array, then calls itself twice with "[I" and count 3 for the int
// arrays. A zero count ends the descent, so deeper counts are not looked at.
int Interpreter::MakeArray(uint32_t dims, const int32_t* counts, const QXString<char>& typeName) {
    const uint32_t count = uint32_t(counts[0]);
    JClass* cls = m_loader.LoadClassFile(UniqueString::Get(typeName), ClsVerList());
    if (dims <= 1) {
        const QXString<char>* interned = UniqueString::Get(typeName);
        // The character after the bracket picks the element storage: "[J" gives kLong. "[[I" with
        // one dimension has a bracket there, so it stays kReference and no inner arrays are made.
        const char second = typeName.size() > 1 ? typeName[1] : '\0';
        uint32_t type = kReference;
        if (second == 'I' || interned == m_loader.m_integerName)
            type = kInt;
        else if (second == 'Z' || interned == m_loader.m_booleanName)
            type = kBoolean;
        else if (second == 'C' || interned == m_loader.m_characterName)
            type = kChar;
        else if (second == 'F' || interned == m_loader.m_floatName)
            type = kFloat;
        else if (second == 'J')
            type = kLong;
        else if (second == 'D')
            type = kDouble;
        else if (second == 'S')
            type = kShort;
        else if (second == 'B')
            type = kByte;
        return newArrayEntry(count, type, cls);
    }
    QXString<char> elementName;
    if (!typeName.empty() && typeName[0] == '[')
        elementName = typeName.substr(1);
    else
        cls = nullptr;
    const int handle = newArrayEntry(count, kReference, cls);
    for (uint32_t i = 0; i < count; ++i) {
        const int element = MakeArray(dims - 1, counts + 1, elementName);
        // The table may have moved while the element was made.
        static_cast<JArray*>(m_handles[handle].m_object)->m_data[i] = uint32_t(element);
    }
    return handle;
}

// The class must already be loaded, since this only looks it up; a missing class or constructor
// gives 0 before anything is allocated.
int Interpreter::myNewObj(const QXString<char>* className, bool withIntArg, int arg) {
    JClass* cls = m_loader.FindClass(className);
    if (cls == nullptr)
        return 0;
    JMethod* ctor =
        cls->FindOwnMethod(UniqueString::Get("<init>"), UniqueString::Get(withIntArg ? "(I)V" : "(V)V"));
    if (ctor == nullptr)
        return 0;
    KeptFrame frame(takeFrame(), FrameGiver{this});
    frame->m_base = m_currentFrame != nullptr ? m_currentFrame->m_top : 0;
    // At least two locals, because slots 0 and 1 are both written below even when the constructor
    // takes no argument.
    const uint32_t locals = std::max<uint32_t>(ctor->frameLocals(), 2);
    GrowStack(frame->m_base, locals, ctor->m_maxStack);
    frame->m_top = frame->m_base + locals;
    frame->m_class = cls;
    frame->m_method = ctor;
    frame->m_maxStack = ctor->m_maxStack;
    frame->m_code = frame->m_pc = ctor->m_code;

    std::unique_ptr<JObject> object(JObject::create(cls->m_instanceWords));
    const uint32_t bytes = object->m_bytes;
    const int handle = AllocHandle();
    m_handles[handle].m_class = cls;
    m_handles[handle].m_object = object.release();
    countBytes(bytes);

    m_stack[frame->m_base] = uint32_t(handle);
    m_stack[frame->m_base + 1] = uint32_t(arg);
    // Linked only after the allocations, so a throw before this leaves m_currentFrame as it was.
    // Once the frame is released to Pop, unwindTo handles it on both return and exception.
    frame->m_prev = m_currentFrame;
    m_currentFrame = frame.get();
    // A failed run may leave frames above this one, or (after a nested report) none at all.
    struct Pop {
        Interpreter& in;
        JFrame* frame;
        ~Pop() { in.unwindTo(frame); }
    } pop{*this, frame.release()};
    Interpret(pop.frame);
    return handle;
}

int Interpreter::NewString(uint32_t length) {
    m_loader.InitStringClass();
    if (m_loader.m_stringClass == nullptr)
        return 0;
    const int handle = myNewObj(m_loader.m_stringName, false, 0);
    if (handle == 0)
        return 0;
    JObject* string = m_handles[handle].m_object;
    // Word 0 will hold the character array's handle and word 1 the length, so a smaller object
    // cannot serve as a string.
    if (string->m_words < 2)
        return 0;
    const int chars = NewArray(length + 1, kChar);
    string = m_handles[handle].m_object;
    string->m_data[0] = uint32_t(chars);
    string->m_data[1] = length;
    return handle;
}

int Interpreter::NewString(const QXString<char>& text) {
    // Sized in bytes so the copy below fits; a two-byte UTF-8 character fills two array elements
    // but counts as one in the final length.
    const int handle = NewString(uint32_t(text.size()));
    if (handle == 0)
        return 0;
    JObject* string = m_handles[handle].m_object;
    auto* chars = static_cast<JArray*>(m_handles[string->m_data[0]].m_object);
    if (!text.empty())
        std::memcpy(chars->bytes(), text.data(), text.size());
    // The length scripts see counts characters as Java does (UTF-16 units), not bytes.
    string->m_data[1] = scriptstring::javaLength(text.data(), text.size());
    return handle;
}

int Interpreter::NewObj(const QXString<char>* className, bool withArg, const IVariant& arg) {
    return NewObj(className, withArg, arg, ClassVersions());
}

int Interpreter::NewObj(const QXString<char>* className, bool withArg, const IVariant& arg,
                        const ClassVersions& versions) {
    // Held through class loading and the constructor run.
    QX::MutexLock hold(m_mutex);
    ClsVerList list;
    for (const auto& [name, version] : versions)
        list.emplace_back(name, version, true);
    // A pointer is the scene node a scene graph makes its script object with: the constructor gets the node's
    // handle, which the node natives resolve.
    const int integer = arg.type() == IVariant::kPointer
                            ? m_native->m_resources.getHandle(arg.toIPtr(), ScriptHandles::kNode)
                            : arg.toInt32();
    m_loader.InitStringClass();
    // Must run before myNewObj, which does not load classes itself.
    m_loader.LoadDependentClasses(m_loader.LoadClassFile(className, list), list);
    const int handle = myNewObj(className, withArg, integer);
    // Pushed directly because the mutex is already held here. If the constructor throws, nothing
    // is registered.
    m_registeredRefs.push_back(handle);
    return handle;
}

void Interpreter::RegisterObjref(int handle) {
    QX::MutexLock hold(m_mutex);
    m_registeredRefs.push_back(handle);
}
