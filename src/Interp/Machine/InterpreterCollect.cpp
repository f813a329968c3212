// The collector: mark and sweep over the handle table, with finalizers, between script runs.
#include <algorithm>
#include <cstring>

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
    if (halted) {
        // A scene is loading (its thread may hold the machine meanwhile): its objects are sized for once its
        // frames begin.
        m_reservedForFrames.store(false, std::memory_order_relaxed);
        return;
    }
    // Finalizers run script code: the collection holds the machine like any other script run.
    QX::MutexLock hold(m_mutex);
    if (m_allocatedBytes > m_collectThreshold) {
        Collect();
        // What the collection left may be more than the table was sized for (a scene keeps more objects).
        ReserveForFrames();
    } else if (!m_reservedForFrames.load(std::memory_order_relaxed)) {
        ReserveForFrames();
    }
}

void Interpreter::Collect() {
    if (m_currentFrame != nullptr || !m_allocatedSinceCollect || m_collecting)
        return;
    struct Running {
        explicit Running(bool& flag) : m_flag(flag) { m_flag = true; }
        ~Running() { m_flag = false; }
        bool& m_flag;
    } running(m_collecting);
    std::vector<uint8_t>& marks = m_collectMarks;
    marks.assign(m_handleCount, 0);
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
    markSharedStrings(marks);
    for (const auto& [name, cls] : m_loader.classes()) {
        (void)name;
        for (const JField& field : cls.m_fields)
            if (field.m_type == kReference && (field.m_flags & JField::kStatic) != 0 &&
                field.m_slot < cls.m_words)
                Mark(marks, int(cls.m_data[field.m_slot]));
    }
}

void Interpreter::Mark(std::vector<uint8_t>& marks, int handle) {
    // The table, the marks and the work list stay put while marking: keep them in locals.
    uint8_t* const mark = marks.data();
    const uint32_t markCount = uint32_t(marks.size());
    const JReference* const handles = m_handles.get();
    const uint32_t handleCount = m_handleCount;
    std::vector<uint32_t>& work = m_markWork;
    const auto push = [&](uint32_t h) {
        if (h == 0 || h >= markCount || mark[h] != 0)
            return;
        mark[h] = 1;
        // The object is read when its handle comes off the list: start fetching it now.
        if (h < handleCount)
            __builtin_prefetch(handles[h].m_object);
        work.push_back(h);
    };
    // Objects of one class follow each other: its reference slots are looked up once per run of them.
    const JClass* slotsClass = nullptr;
    const uint32_t* slots = nullptr;
    size_t slotCount = 0;
    push(uint32_t(handle));
    while (!work.empty()) {
        const uint32_t h = work.back();
        work.pop_back();
        if (h >= handleCount)
            continue;
        const JReference& entry = handles[h];
        const JObject* object = entry.m_object;
        if (object == nullptr)
            continue;
        // Arrays by their storage: only reference elements are handles.
        if (object->m_isArray || entry.m_class == nullptr ||
            (entry.m_class->m_flags & JClass::kArrayClass) != 0) {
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
        if (entry.m_class != slotsClass) {
            slotsClass = entry.m_class;
            const std::vector<uint32_t>& classSlots = slotsClass->referenceSlots();
            slots = classSlots.data();
            slotCount = classSlots.size();
        }
        const uint32_t words = object->m_words;
        const uint32_t* data = object->m_data;
        for (size_t i = 0; i < slotCount; ++i)
            if (slots[i] < words)
                push(data[slots[i]]);
    }
}

void Interpreter::Sweep(std::vector<uint8_t>& marks) {
    // Only objects present when marking began are candidates; finalizers may add entries beyond them.
    const uint32_t count = uint32_t(marks.size());
    const QXString<char>* finalize = UniqueString::Get("finalize");
    const QXString<char>* voidArgs = UniqueString::Get("V");
    // Candidates are marked 2: unreached objects that existed when marking began.
    constexpr uint8_t kCandidate = 2;
    std::vector<uint32_t>& candidates = m_sweepCandidates;
    candidates.clear();
    uint8_t* const mark = marks.data();
    for (uint32_t h = 1; h < count; ++h) {
        // Eight marks at a time: runs of reached objects are passed over quickly.
        if ((h & 7) == 0 && count - h >= 8) {
            uint64_t eight;
            std::memcpy(&eight, mark + h, sizeof eight);
            if (((eight - 0x0101010101010101ull) & ~eight & 0x8080808080808080ull) == 0) {
                h += 7;
                continue;
            }
        }
        if (mark[h] == 0 && m_handles[h].m_object != nullptr) {
            mark[h] = kCandidate;
            candidates.push_back(h);
        }
    }
    bool ranFinalizer = false;
    for (const uint32_t h : candidates) {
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
    for (const uint32_t h : candidates) {
        if (ranFinalizer && again[h] != 0)
            continue;
        JObject* object = m_handles[h].m_object;
        if (object == nullptr)
            continue;
        m_allocatedBytes = std::max<int32_t>(0, int32_t(int64_t(m_allocatedBytes) - object->m_bytes));
        FreeHandle(int(h));
    }
}
