// The collector: mark and sweep over the handle table, with finalizers, between script runs.
#include <algorithm>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Utils/Text/UniqueString.h"

void Interpreter::UnregisterObjref(int objectRef) {
    QX::MutexLock hold(m_mutex);
    auto found = std::find(m_registeredRefs.begin(), m_registeredRefs.end(), objectRef);
    if (found != m_registeredRefs.end())
        m_registeredRefs.erase(found);
    if (m_currentFrame == nullptr && !m_killed) {
        Collect();
        m_loader.Collect(m_handles.get(), m_handleCount);
    }
}

void Interpreter::CheckMemSizeAndInvokeGC(bool halted) {
    if (halted)
        return;
    // Finalizers run script code: the collection holds the machine like any other script run.
    QX::MutexLock hold(m_mutex);
    if (m_allocatedBytes > m_collectThreshold)
        Collect();
}

void Interpreter::Collect() {
    if (m_currentFrame != nullptr || !m_allocatedSinceCollect)
        return;
    std::vector<uint8_t> marks(m_handleCount, 0);
    MarkRoots(marks);
    // Cleared first: objects that finalizers create set it again and wait for the next collection.
    m_allocatedSinceCollect = false;
    Sweep(marks);
}

void Interpreter::MarkRoots(std::vector<uint8_t>& marks) {
    for (const auto& [handle, reason] : m_notifyPairs) {
        (void)reason;
        if (handle != 0)
            Mark(marks, handle);
    }
    for (int32_t handle : m_registeredRefs)
        Mark(marks, handle);
    for (const auto& [name, cls] : m_loader.classes()) {
        (void)name;
        for (const JField& field : cls.m_fields)
            if (field.m_type == kReference && (field.m_flags & JField::kStatic) != 0 && field.m_slot < cls.m_words)
                Mark(marks, int(cls.m_data[field.m_slot]));
    }
}

void Interpreter::Mark(std::vector<uint8_t>& marks, int handle) {
    const auto push = [&](uint32_t h) {
        if (h == 0 || h >= marks.size() || marks[h] != 0)
            return;
        marks[h] = 1;
        m_markWork.push_back(h);
    };
    push(uint32_t(handle));
    while (!m_markWork.empty()) {
        const uint32_t h = m_markWork.back();
        m_markWork.pop_back();
        if (h >= m_handleCount)
            continue;
        const JReference& entry = m_handles[h];
        const JObject* object = entry.m_object;
        if (object == nullptr)
            continue;
        // Arrays by their storage: only reference elements are handles.
        if (object->m_isArray || entry.m_class == nullptr || (entry.m_class->m_flags & JClass::kArrayClass) != 0) {
            if (!object->m_isArray)
                continue;
            const auto* array = static_cast<const JArray*>(object);
            if (array->m_elementType != kReference)
                continue;
            const uint32_t length = std::min(array->m_length, array->m_words);
            for (uint32_t i = 0; i < length; ++i)
                push(array->m_data[i]);
            continue;
        }
        // Objects by the reference fields of their class and its superclasses; other slots are never handles.
        // Static reference fields are roots of every collection already (MarkRoots).
        for (const uint32_t slot : entry.m_class->referenceSlots())
            if (slot < object->m_words)
                push(object->m_data[slot]);
    }
}

void Interpreter::Sweep(std::vector<uint8_t>& marks) {
    // Only objects present when marking began are candidates; finalizers may add entries beyond them.
    const uint32_t count = uint32_t(marks.size());
    const QXString<char>* finalize = UniqueString::Get("finalize");
    const QXString<char>* voidArgs = UniqueString::Get("V");
    // Candidates are marked 2: unreached objects that existed when marking began.
    constexpr uint8_t kCandidate = 2;
    for (uint32_t h = 1; h < count; ++h)
        if (marks[h] == 0 && m_handles[h].m_object != nullptr)
            marks[h] = kCandidate;
    bool ranFinalizer = false;
    for (uint32_t h = 1; h < count; ++h) {
        if (marks[h] != kCandidate)
            continue;
        const JReference entry = m_handles[h];
        if (entry.m_object == nullptr || entry.m_class == nullptr || entry.m_object->m_finalized ||
            (entry.m_class->m_flags & JClass::kHasFinalize) == 0)
            continue;
        entry.m_object->m_finalized = true;
        ranFinalizer = true;
        // A failing finalizer is reported by the invocation and the sweep goes on.
        myInvokeMethod(int(h), finalize, voidArgs, {}, false);
    }
    // A finalizer may have stored a handle where a root reaches it: mark again over the whole table (objects
    // made by finalizers included, so that what they refer to is kept too).
    std::vector<uint8_t> again;
    if (ranFinalizer) {
        again.assign(m_handleCount, 0);
        MarkRoots(again);
    }
    for (uint32_t h = 1; h < count; ++h) {
        if (marks[h] != kCandidate || (ranFinalizer && again[h] != 0))
            continue;
        JObject* object = m_handles[h].m_object;
        if (object == nullptr)
            continue;
        m_allocatedBytes = std::max<int32_t>(0, int32_t(int64_t(m_allocatedBytes) - object->m_bytes));
        FreeHandle(int(h));
    }
}
