#include "Interp/Machine/Interpreter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

Interpreter::Interpreter()
    : m_stack(new uint32_t[kStackStep]()), m_handles(new JReference[kHandleStep]()),
      m_native(std::make_unique<NativeInterface>(this)) {
    const std::pair<JTypes, const char*> names[] = {{kBoolean, "[Z"}, {kChar, "[C"},  {kFloat, "[F"},
                                                    {kDouble, "[D"},  {kShort, "[S"}, {kInt, "[I"},
                                                    {kLong, "[J"}};
    for (const auto& [type, name] : names)
        m_arrayClassNames[type] = UniqueString::Get(name);
}

Interpreter::~Interpreter() {
    m_killed = true;
    try {
        runFinalizers();
    } catch (...) {
        // A failing finalizer does not stop the machine's destruction.
    }
    for (uint32_t h = 0; h < m_handleCount; ++h)
        releaseObject(m_handles[h].m_object);
    dropSharedStrings();
    deleteFrames();
    while (m_keptFrames != nullptr) {
        JFrame* next = m_keptFrames->m_prev;
        delete m_keptFrames;
        m_keptFrames = next;
    }
}

JFrame* Interpreter::takeFrame() {
    if (m_keptFrames == nullptr)
        return new JFrame;
    JFrame* frame = m_keptFrames;
    m_keptFrames = frame->m_prev;
    --m_keptFrameCount;
    *frame = JFrame();
    return frame;
}

void Interpreter::giveBackFrame(JFrame* frame) {
    if (frame == nullptr)
        return;
    if (m_keptFrameCount >= kKeptFrames) {
        delete frame;
        return;
    }
    frame->m_prev = m_keptFrames;
    m_keptFrames = frame;
    ++m_keptFrameCount;
}

bool Interpreter::InitInterpreter(IRuntime* runtime) {
    QX::MutexLock hold(m_mutex);
    m_native->InitNative(runtime);
    // Objects that scripts hold by handle tell this table when they are destroyed.
    ScriptHandles::install(&m_native->m_resources);
    m_loader.m_interpreter = this;
    m_killed = false;
    // The table is sized for frames now, and again at the first frame's end for what the first scene made
    // meanwhile.
    ReserveForFrames();
    m_reservedForFrames.store(false, std::memory_order_relaxed);
    const ClsVerList none;
    JClass* resource = m_loader.LoadClassFile(UniqueString::Get("com.orrindal.NativeResource"), none);
    if (resource != nullptr) {
        const JField* field = resource->GetField(UniqueString::Get("m_doRefCount"), true);
        if (field != nullptr && (field->m_flags & JField::kStatic) != 0 &&
            field->m_slot < resource->m_words) {
            resource->m_data[field->m_slot] = 1;
            return true;
        }
    }
    QX_LOG(AppLog::kError, "RT", "Interpreter", "InitInterpreter",
           "Couldn't turn on native resource ref counting");
    return false;
}

void Interpreter::runFinalizers() {
    const QXString<char>* finalize = UniqueString::Get("finalize");
    const QXString<char>* voidArgs = UniqueString::Get("V");
    for (uint32_t h = 0; h < m_handleCount; ++h) {
        const JReference entry = m_handles[h];
        if (entry.m_object != nullptr && entry.m_class != nullptr && !entry.m_object->m_finalized &&
            (entry.m_class->m_flags & JClass::kHasFinalize) != 0) {
            entry.m_object->m_finalized = true;
            try {
                RunMethod(entry.m_class, int(h), finalize, voidArgs, {}, false);
            } catch (const IException& e) {
                QX_LOG(AppLog::kError, "Script", "Interpreter", "Kill", "finalize failed: " << e.toString());
            }
        }
    }
}

void Interpreter::unwindTo(JFrame* frame) {
    bool onChain = false;
    for (JFrame* f = m_currentFrame; f != nullptr && !onChain; f = f->m_prev)
        onChain = f == frame;
    if (!onChain)
        return;
    while (m_currentFrame != frame) {
        JFrame* prev = m_currentFrame->m_prev;
        giveBackFrame(m_currentFrame);
        m_currentFrame = prev;
    }
    m_currentFrame = frame->m_prev;
    giveBackFrame(frame);
}

void Interpreter::deleteFrames() {
    while (m_currentFrame != nullptr) {
        JFrame* prev = m_currentFrame->m_prev;
        giveBackFrame(m_currentFrame);
        m_currentFrame = prev;
    }
}

void Interpreter::Kill() {
    QX::MutexLock hold(m_mutex);
    runFinalizers();
    // The graphs that stay loaded let go of their script objects, so that no graph keeps a handle the next
    // start may give to another object. The machine still runs: each release may collect.
    for (FileBase* file : FileBase::AllFileBases())
        if (auto* graph = dynamic_cast<ISceneGraph*>(file))
            graph->deleteKexClassRef();
    m_killed = true;
    for (uint32_t h = 0; h < m_handleCount; ++h)
        FreeHandle(int(h));
    dropSharedStrings();
    for (auto& [name, cls] : m_loader.classes()) {
        (void)name;
        for (const JField& field : cls.m_fields)
            if (field.m_type == kReference && (field.m_flags & JField::kStatic) != 0 &&
                field.m_slot < cls.m_words)
                cls.m_data[field.m_slot] = 0;
    }
    m_registeredRefs.clear();
    m_notifyPairs.clear();
    m_nextHandle = 1;
    deleteFrames();
    // Nothing is allocated any more: a stale count would make every later allocating frame collect.
    m_allocatedBytes = 0;
    m_loader.Kill();
}

bool Interpreter::IsStopped() {
    QX::MutexLock hold(m_mutex);
    return m_killed;
}

int Interpreter::AllocHandle() {
    m_allocatedSinceCollect = true;
    // Next fit: from m_nextHandle to the end, then from 1 up to m_nextHandle. Every entry below
    // m_occupiedBelow holds an object, so no scan starts below it (a full table is not scanned again at every
    // step).
    const uint32_t next = uint32_t(std::max(m_nextHandle, 1));
    for (uint32_t h = std::max(next, m_occupiedBelow); h < m_handleCount; ++h)
        if (m_handles[h].m_object == nullptr) {
            if (next <= m_occupiedBelow)
                m_occupiedBelow = h + 1;
            m_nextHandle = int32_t(h + 1);
            return int(h);
        }
    for (uint32_t h = std::max<uint32_t>(m_occupiedBelow, 1); h < next && h < m_handleCount; ++h)
        if (m_handles[h].m_object == nullptr) {
            m_occupiedBelow = h + 1;
            m_nextHandle = int32_t(h + 1);
            return int(h);
        }
    // Every entry holds an object: grow by one step. The storage keeps room ahead (it doubles), since copying
    // the whole table at every step made making many objects in one run cost the square of their number.
    const uint32_t handle = m_handleCount;
    const uint64_t count = uint64_t(m_handleCount) + kHandleStep;
    if (count > m_handleCapacity)
        growHandleStorage(std::max(
            count, std::min<uint64_t>(uint64_t(m_handleCapacity) * 2, std::numeric_limits<uint32_t>::max())));
    // Entries beyond m_handleCount are never written, so the step's entries are clear already.
    m_handleCount = uint32_t(count);
    m_occupiedBelow = handle + 1;
    m_nextHandle = int32_t(handle + 1);
    return int(handle);
}

void Interpreter::growHandleStorage(uint64_t capacity) {
    capacity = std::min<uint64_t>(capacity, std::numeric_limits<uint32_t>::max());
    if (capacity <= m_handleCapacity)
        return;
    std::unique_ptr<JReference[]> grown(new JReference[capacity]());
    std::copy(m_handles.get(), m_handles.get() + m_handleCount, grown.get());
    m_handles = std::move(grown);
    m_handleCapacity = uint32_t(capacity);
}

uint32_t Interpreter::occupiedHandles() const {
    uint32_t occupied = 0;
    for (uint32_t h = 1; h < m_handleCount; ++h)
        occupied += m_handles[h].m_object != nullptr ? 1 : 0;
    return occupied;
}

void Interpreter::ReserveForFrames() {
    const bool firstSinceLoad = !m_reservedForFrames.exchange(true, std::memory_order_relaxed);
    // New handles fill the free entries first and the table grows by whole steps: the objects in use, a
    // period's handles and one step fit whatever the free entries are.
    const uint64_t perCollection = uint64_t(std::max(m_collectThreshold, 0)) / kSmallestFrameObjectBytes;
    const uint64_t wanted = uint64_t(occupiedHandles()) + perCollection + kHandleStep;
    // With room to spare, so that objects a scene's frames keep for good (the texts they share, a few more)
    // do not move the table at the next collection.
    if (wanted > m_handleCapacity)
        growHandleStorage(wanted + wanted / 8);
    // A collection marks, lists and works over at most the table's entries.
    m_collectMarks.reserve(m_handleCapacity);
    m_sweepCandidates.reserve(m_handleCapacity);
    m_markWork.reserve(m_handleCapacity);
    // The bridge's handles lent to the frames' events take turns in the blocks of its lock-free table: the
    // blocks are made here, once a scene is loaded, not in a frame (after a collection the turns already
    // run).
    if (firstSinceLoad && m_native)
        m_native->m_resources.keepSpareBlocks(2);
}

void Interpreter::FreeHandle(int handle) {
    if (handle <= 0 || uint32_t(handle) >= m_handleCount)
        return;
    JReference& entry = m_handles[handle];
    // A shared text's array is freed only by hand (it is a root) or when the machine stops: the texts are
    // shared no more, and the Strings that have a body keep it.
    const bool sharedChars = entry.m_object != nullptr && entry.m_object->m_sharedChars;
    releaseObject(entry.m_object);
    entry.m_object = nullptr;
    entry.m_class = nullptr;
    if (sharedChars)
        dropSharedStrings();
    m_occupiedBelow = std::min(m_occupiedBelow, uint32_t(handle));
}

void Interpreter::GrowStack(uint64_t base, uint64_t locals, uint64_t stack) {
    const uint64_t need = base + locals + stack;
    if (need <= m_stackCapacity)
        return;
    uint64_t capacity = m_stackCapacity;
    while (capacity < need)
        capacity += kStackStep;
    capacity += kStackStep;
    if (capacity > 0xFFFFFFFFull)
        throw IException(static_cast<IException::Code>(kScriptFault), "value stack overflow");
    std::unique_ptr<uint32_t[]> grown(new uint32_t[capacity]());
    std::copy(m_stack.get(), m_stack.get() + m_stackCapacity, grown.get());
    m_stack = std::move(grown);
    m_stackCapacity = uint32_t(capacity);
}
