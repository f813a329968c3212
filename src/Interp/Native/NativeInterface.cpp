#include "Interp/Native/NativeInterface.h"

#include <cstring>
#include <ctime>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

int32_t NativeInterface::NativeResource::getHandle(const void* pointer) {
    if (pointer == nullptr)
        return 0;
    QX::MutexLock hold(m_mutex);
    auto found = m_handleOf.find(pointer);
    if (found != m_handleOf.end())
        return found->second;
    const int32_t handle = ++m_lastHandle;
    m_handleOf[pointer] = handle;
    m_entries[handle] = PtrRef{pointer, 0};
    return handle;
}

void* NativeInterface::NativeResource::getPointer(int32_t handle) {
    QX::MutexLock hold(m_mutex);
    auto found = m_entries.find(handle);
    return found == m_entries.end() ? nullptr : const_cast<void*>(found->second.m_pointer);
}

void NativeInterface::NativeResource::releaseRef(int32_t handle) {
    QX::MutexLock hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return;
    m_handleOf.erase(found->second.m_pointer);
    m_entries.erase(found);
}

void NativeInterface::NativeResource::decRef(int32_t handle) {
    QX::MutexLock hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return;
    if (found->second.m_refCount <= 1) {
        m_handleOf.erase(found->second.m_pointer);
        m_entries.erase(found);
    } else {
        --found->second.m_refCount;
    }
}

void NativeInterface::NativeResource::addRef(int32_t handle) {
    QX::MutexLock hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found != m_entries.end())
        ++found->second.m_refCount;
}

void NativeInterface::NativeResource::forget(const void* pointer) {
    QX::MutexLock hold(m_mutex);
    auto found = m_handleOf.find(pointer);
    if (found == m_handleOf.end())
        return;
    m_entries.erase(found->second);
    m_handleOf.erase(found);
}

int32_t NativeInterface::NativeResource::refCount(int32_t handle) {
    QX::MutexLock hold(m_mutex);
    auto found = m_entries.find(handle);
    return found == m_entries.end() ? 0 : found->second.m_refCount;
}

NativeInterface::NativeInterface(Interpreter* interpreter) : m_interpreter(interpreter) {
    // The generator starts from the time of construction, so its state is always defined.
    randomSeed(int32_t(std::time(nullptr)));
    initClassDefsLang();
    initClassDefsUtil();
    initClassDefsSuper();
    initClassDefsMail();
    initClassDefsAdmin();
    initClassDefsText();
    initClassDefsPeerQuery();
    initClassDefsListbox();
    initClassDefsMainSys();
    initClassDefsMainSG1();
    initClassDefsMainSG2();
    initClassDefsMainSG3();
    initClassDefsMainFactoriesAndBehaviors();
    initClassDefsMainApp();
    initClassDefsMainDraw();
    initClassDefsAudioEngine();
    initClassDefsAudioChannel();
    initClassDefsAudioProcessor();
    initClassDefsAudioFileWriterProcessor();
}

NativeInterface::~NativeInterface() = default;

void NativeInterface::InitNative(IRuntime* runtime) {
    m_runtime = runtime;
}

bool NativeInterface::isUserUs() const {
    return m_runtime != nullptr && m_runtime->isUserUs();
}

void NativeInterface::addNative(const char* className, const char* methodName, NativeOp op) {
    m_natives[UniqueString::Get(className)][UniqueString::Get(methodName)] = op;
}

NativeInterface::NativeOp NativeInterface::findNative(const QXString<char>* className,
                                                      const QXString<char>* methodName) const {
    auto cls = m_natives.find(className);
    if (cls == m_natives.end())
        return nullptr;
    auto method = cls->second.find(methodName);
    return method == cls->second.end() ? nullptr : method->second;
}

uint32_t NativeInterface::CallNative(uint32_t sp, const QXString<char>* className,
                                     const QXString<char>* methodName, std::unique_ptr<JReference[]>& handles,
                                     uint32_t resultSlots) {
    if (NativeOp op = findNative(className, methodName))
        return op(*this, sp, handles);
    const QXString<char> clsText = className != nullptr ? *className : QXString<char>();
    const QXString<char> methodText = methodName != nullptr ? *methodName : QXString<char>();
    if (m_natives.count(className) == 0)
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "CallNative", "Class '" << clsText << "' not found");
    else
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "CallNative",
               "Class '" << clsText << "' does not have a method named '" << methodText << "'");
    m_interpreter->GrowStack(sp, resultSlots, 0);
    for (uint32_t i = 0; i < resultSlots; ++i)
        m_interpreter->m_stack[sp + i] = 0;
    return sp + resultSlots;
}

JObject* NativeInterface::objectOf(const JReference& entry, const QXString<char>* name,
                                   uint32_t& slot) const {
    if (entry.m_class == nullptr || entry.m_object == nullptr)
        return nullptr;
    slot = entry.m_class->GetFieldOffset(name, true);
    if (slot == JClass::kNotFound || slot >= entry.m_object->m_words)
        return nullptr;
    return entry.m_object;
}

uint32_t NativeInterface::getField(const JReference& entry, const QXString<char>* name) const {
    uint32_t slot = 0;
    JObject* object = objectOf(entry, name, slot);
    return object != nullptr ? object->m_data[slot] : 0;
}

void NativeInterface::putField(const JReference& entry, const QXString<char>* name, uint32_t value) const {
    uint32_t slot = 0;
    if (JObject* object = objectOf(entry, name, slot))
        object->m_data[slot] = value;
}

float NativeInterface::putFieldFloat(const JReference& entry, const QXString<char>* name, float value) const {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putField(entry, name, bits);
    return value;
}

void NativeInterface::putStatic(JClass* cls, const QXString<char>* name, uint32_t value) const {
    if (cls == nullptr)
        return;
    const JField* field = cls->GetField(name, false);
    if (field != nullptr && (field->m_flags & JField::kStatic) != 0 && field->m_slot < cls->m_words)
        cls->m_data[field->m_slot] = value;
}

QXString<char> NativeInterface::getFieldString(const JReference& entry, const QXString<char>* name,
                                               std::unique_ptr<JReference[]>& handles) const {
    const uint32_t stringHandle = getField(entry, name);
    if (stringHandle == 0 || stringHandle >= m_interpreter->m_handleCount)
        return {};
    const JReference& string = handles[stringHandle];
    if (string.m_object == nullptr || string.m_object->m_words < 1)
        return {};
    const uint32_t chars = string.m_object->m_data[0];
    if (chars == 0 || chars >= m_interpreter->m_handleCount || handles[chars].m_object == nullptr ||
        !handles[chars].m_object->m_isArray)
        return {};
    auto* array = static_cast<JArray*>(handles[chars].m_object);
    const char* text = reinterpret_cast<const char*>(array->bytes());
    const size_t limit = array->m_bytes;
    return QXString<char>(text, strnlen(text, limit));
}

void NativeInterface::putFieldString(int handle, const QXString<char>* name, const QXString<char>& text,
                                     std::unique_ptr<JReference[]>& handles) {
    const int string = m_interpreter->NewString(text);
    // Making the string may have moved the handle table: read the object through it again.
    if (handle <= 0 || uint32_t(handle) >= m_interpreter->m_handleCount)
        return;
    putField(handles[handle], name, uint32_t(string));
}

void NativeInterface::putFieldPointer(const JReference& entry, const QXString<char>* name,
                                      const void* pointer) {
    const uint32_t old = getField(entry, name);
    if (old != 0)
        m_resources.releaseRef(int32_t(old));
    const int32_t handle = m_resources.getHandle(pointer);
    if (handle != 0)
        m_resources.addRef(handle);
    putField(entry, name, uint32_t(handle));
}

QXString<char> NativeInterface::onScriptError(int issue, const QXString<char>& function,
                                              const QXString<char>& message,
                                              const QXString<char>& detail) const {
    const QXString<char> report = QXString<char>(issue == 0 ? "ERROR" : "Warning") + " in function '" +
                                  function + "'\n\n" + message + "\n\n" + detail;
    QX_LOG(issue == 0 ? AppLog::kError : AppLog::kWarning, "Script", "NativeInterface", "onScriptError",
           report);
    return report;
}
