/*
 * Keeps the table through which scripts name native objects by number, and dispatches script calls
 * to registered native functions. The table holds entries by handle and handles by address under
 * m_mutex, and mirrors the lower handles into blocks of atomics that lookups read without the
 * lock. A destroyed object's entry stays as a tombstone, so its handle reads as dead until the
 * entry is released. CallNative() finds a native by its interned names, records the call in m_call
 * and runs it; a failing native throws an IException whose text comes from that record.
 */
#include "Interp/Native/NativeInterface.h"
#include "Interp/Native/SystemNatives.h"

#include <cstring>
#include <ctime>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptString.h"
#include "Interp/Native/AudioNatives.h"
#include "Interp/Native/ScriptDirSearches.h"
#include "Interp/Native/TextNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

// Both arrays are value-initialised, so every range starts with no block and a count of zero;
// publish() relies on the null to know that a block is still needed.
NativeInterface::NativeResource::NativeResource()
    : m_published(new std::atomic<Published*>[kPublishedBlocks]()),
      m_knownInBlock(new uint16_t[kPublishedBlocks]()) {
    m_spareBlocks.reserve(kPublishedBlocks); // kept blocks never allocate
}

// The table is uninstalled before any block is freed. A block is either published or spare, since
// retireBlock() clears the one place as it fills the other, so the two loops free each block once.
NativeInterface::NativeResource::~NativeResource() {
    ScriptHandles::uninstall(this);
    for (int32_t block = 0; block < kPublishedBlocks; ++block)
        delete[] m_published[block].load(std::memory_order_relaxed);
    for (Published* block : m_spareBlocks)
        delete[] block;
}

// Mirrors one entry for the lock-free readers; callers hold m_mutex, so there is one writer at a
// time. A null entry makes the handle unknown, a live one publishes its pointer, and a dead one
// leaves a tombstone without a pointer. Handles past the last block are not mirrored, and lookups
// of those take the lock instead.
void NativeInterface::NativeResource::publish(int32_t handle, const Entry* entry) {
    if (handle <= 0 || (handle >> kPublishedBits) >= kPublishedBlocks)
        return;
    // The high bits of the handle choose the block and the low kPublishedBits the slot in it. If
    // kPublishedBits were 10, handle 2050 would be slot 2 of block 2.
    const int32_t index = handle >> kPublishedBits;
    std::atomic<Published*>& block = m_published[index];
    Published* slots = block.load(std::memory_order_relaxed);
    if (slots == nullptr) {
        if (entry == nullptr)
            return;
        if (!m_spareBlocks.empty()) {
            // Every slot of a spare block was left unknown by the range that used it.
            slots = m_spareBlocks.back();
            m_spareBlocks.pop_back();
        } else {
            slots = new Published[size_t(1) << kPublishedBits];
            ++m_blocksMade;
        }
        // The release store pairs with the acquire load in readPublished(), so a reader that sees
        // the block also sees its slots constructed.
        block.store(slots, std::memory_order_release);
    }
    Published& slot = slots[handle & ((1 << kPublishedBits) - 1)];
    const bool wasKnown = (slot.state.load(std::memory_order_relaxed) & kKnown) != 0;
    const uint32_t range = rangeOf(handle) << kRangeShift;
    if (entry == nullptr) {
        // When a handle goes, the state changes before the pointer is cleared. A reader that
        // picked up the null pointer then finds a different state on its second look and does not
        // report a live object without an address.
        slot.state.store(0, std::memory_order_release);
        slot.pointer.store(nullptr, std::memory_order_release);
    } else if (entry->m_alive) {
        // A handle's pointer never changes while it lives: a slot that was unknown is not read before its
        // state says it is known.
        slot.pointer.store(entry->m_pointer, std::memory_order_release);
        // The state is written last, so whoever reads kAlive with this range can already read the
        // pointer. The kind sits in the low eight bits, which lookup() masks out, and the range
        // sits above kRangeShift.
        slot.state.store(range | uint32_t(entry->m_kind) | kKnown | kAlive, std::memory_order_release);
    } else {
        slot.state.store(range | uint32_t(entry->m_kind) | kKnown, std::memory_order_release);
        slot.pointer.store(nullptr, std::memory_order_release);
    }
    const bool known = entry != nullptr;
    // The count moves only when a handle turns known or unknown. Going from alive to tombstone
    // leaves it as it is, so a block with tombstones in it is not retired.
    if (known == wasKnown)
        return;
    if (known) {
        ++m_knownInBlock[index];
        return;
    }
    // The block's last known handle left, and no later handle will be made in its range (handles only grow):
    // the block waits for the next range that needs one.
    if (--m_knownInBlock[index] == 0 && uint32_t(index) < rangeOf(m_lastHandle))
        retireBlock(index);
}

// Takes an empty block out of its range under the caller's lock. The memory is kept, not deleted,
// because a reader may have loaded the block's address just before; it will find either an unknown
// slot or one tagged with another range.
void NativeInterface::NativeResource::retireBlock(int32_t index) {
    if (index < 0 || index >= kPublishedBlocks || m_knownInBlock[index] != 0)
        return;
    Published* slots = m_published[index].load(std::memory_order_relaxed);
    if (slots == nullptr)
        return;
    m_published[index].store(nullptr, std::memory_order_release);
    m_spareBlocks.push_back(slots);
}

// Makes blocks ahead of time, so that publish() can take one instead of allocating when a new
// range begins. `count` is the number of spares wanted, not of blocks in total, and m_blocksMade
// caps the total at one block per range.
void NativeInterface::NativeResource::keepSpareBlocks(size_t count) {
    std::lock_guard<TableLock> hold(m_mutex);
    while (m_spareBlocks.size() < count && m_blocksMade < size_t(kPublishedBlocks)) {
        m_spareBlocks.push_back(new Published[size_t(1) << kPublishedBits]);
        ++m_blocksMade;
    }
}

// One address has one handle while its entry lives: a second call returns the first handle and
// ignores the owner passed. The kind is only ever refined from kOther to something definite; a
// handle that already has another kind keeps it. A null pointer gives 0, which is never a valid
// handle.
int32_t NativeInterface::NativeResource::getHandle(const void* pointer, Kind kind, int32_t owner) {
    if (pointer == nullptr)
        return 0;
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_handleOf.find(pointer);
    if (found != m_handleOf.end()) {
        Entry& known = m_entries[found->second];
        if (known.m_kind == kOther && kind != kOther) {
            known.m_kind = kind;
            publish(found->second, &known);
        }
        return found->second;
    }
    // publish() does not retire the block of the range that m_lastHandle lies in, even when its
    // last handle leaves. Such a block can only be collected once the counter steps into the next
    // range, which is checked here.
    const int32_t handle = ++m_lastHandle;
    // The range before is over: its block waits for the next range when none of its handles is known.
    if ((handle & ((1 << kPublishedBits) - 1)) == 0)
        retireBlock((handle >> kPublishedBits) - 1);
    // Reuses the map node that releaseRef() set aside, so a steady cycle of releasing and making
    // handles needs no allocation for it. The insert empties m_spareHandleOf, and the next call
    // falls back to a fresh node.
    if (m_spareHandleOf) {
        m_spareHandleOf.key() = pointer;
        m_spareHandleOf.mapped() = handle;
        m_handleOf.insert(std::move(m_spareHandleOf));
    } else {
        m_handleOf[pointer] = handle;
    }
    if (m_spareEntry) {
        m_spareEntry.key() = handle;
        // The reused node still holds the released entry's values; without this reset the new
        // handle would inherit its reference count, owner and flags.
        m_spareEntry.mapped() = Entry();
        m_entries.insert(std::move(m_spareEntry));
    }
    Entry& made = m_entries[handle];
    made.m_pointer = pointer;
    made.m_kind = kind;
    made.m_owner = owner;
    // Both marks exist to spare full scans of the table: bury() looks for owned entries only while
    // m_ownedEntries is not zero, and forgetOwned() only when the owner has m_hasOwned set.
    if (owner != 0) {
        ++m_ownedEntries;
        auto ownerEntry = m_entries.find(owner);
        if (ownerEntry != m_entries.end())
            ownerEntry->second.m_hasOwned = true;
    }
    publish(handle, &made);
    return handle;
}

// `made` tells whether the address had no handle before this call, so the caller can know if the
// entry is new. The scope ends before getHandle(), which takes m_mutex itself.
int32_t NativeInterface::NativeResource::lendObject(const void* pointer, Kind kind, bool& made) {
    made = false;
    if (pointer == nullptr)
        return 0;
    {
        std::lock_guard<TableLock> hold(m_mutex);
        made = m_handleOf.find(pointer) == m_handleOf.end();
    }
    return getHandle(pointer, kind);
}

// Gives the address whatever the kind, so the caller must know what the handle stands for;
// lookup() is the checked way. Unknown and dead handles both give null.
void* NativeInterface::NativeResource::getPointer(int32_t handle) {
    if (handle <= 0)
        return nullptr;
    if ((handle >> kPublishedBits) < kPublishedBlocks) {
        void* out = nullptr;
        readPublished(handle, out);
        return out;
    }
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    return found == m_entries.end() || !found->second.m_alive ? nullptr
                                                              : const_cast<void*>(found->second.m_pointer);
}

// The checks run from known to alive to kind, so a dead handle answers kDead even when it is asked
// for as another kind. `out` is set only with kFound.
NativeInterface::NativeResource::Lookup NativeInterface::NativeResource::lookup(int32_t handle, Kind kind,
                                                                                void*& out) {
    out = nullptr;
    if (handle <= 0)
        return Lookup::kNone;
    if ((handle >> kPublishedBits) >= kPublishedBlocks)
        return lockedLookup(handle, kind, out);
    const uint32_t state = readPublished(handle, out);
    if ((state & kKnown) == 0)
        return Lookup::kNone;
    if ((state & kAlive) == 0)
        return Lookup::kDead;
    // readPublished() has already filled `out` for a live handle, so it is cleared before a handle
    // of the wrong kind is refused.
    if ((state & 0xFF) != uint32_t(kind)) {
        out = nullptr;
        return Lookup::kOtherKind;
    }
    // Destroyed while being looked up (on another thread).
    return out != nullptr ? Lookup::kFound : Lookup::kDead;
}

// Reads state, pointer and state again, and accepts the pointer only if both states agree. If
// forget() runs in between, the first read says alive and the second says dead; the loop then
// starts over and returns the tombstone with `out` null. The caller must have checked that the
// handle lies within the published blocks, because the index is not tested here.
uint32_t NativeInterface::NativeResource::readPublished(int32_t handle, void*& out) const {
    out = nullptr;
    const Published* slots = m_published[handle >> kPublishedBits].load(std::memory_order_acquire);
    if (slots == nullptr)
        return 0;
    const Published& slot = slots[handle & ((1 << kPublishedBits) - 1)];
    for (;;) {
        const uint32_t state = slot.state.load(std::memory_order_acquire);
        // A slot of another range: the block moved on, and the handle is unknown.
        if ((state >> kRangeShift) != rangeOf(handle) || (state & kKnown) == 0)
            return 0;
        const void* pointer = slot.pointer.load(std::memory_order_acquire);
        if (slot.state.load(std::memory_order_acquire) != state)
            continue; // changed while read
        if ((state & kAlive) != 0)
            out = const_cast<void*>(pointer);
        return state;
    }
}

// The same answers in the same order as lookup(), taken from the table itself for handles too high
// to be mirrored.
NativeInterface::NativeResource::Lookup NativeInterface::NativeResource::lockedLookup(int32_t handle,
                                                                                      Kind kind, void*& out) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return Lookup::kNone;
    if (!found->second.m_alive)
        return Lookup::kDead;
    if (found->second.m_kind != kind)
        return Lookup::kOtherKind;
    out = const_cast<void*>(found->second.m_pointer);
    return Lookup::kFound;
}

// Drops the entry whatever its reference count, after which the handle reads as never given out,
// not as dead. The object itself is not touched.
void NativeInterface::NativeResource::releaseRef(int32_t handle) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return;
    // A buried entry has already left m_handleOf and has no pointer, so only a live one has an
    // address to remove.
    if (found->second.m_alive) {
        auto named = m_handleOf.find(found->second.m_pointer);
        if (named != m_handleOf.end())
            m_spareHandleOf = m_handleOf.extract(named);
    }
    if (found->second.m_owner != 0)
        --m_ownedEntries;
    publish(handle, nullptr);
    // The extracted node is kept for the next getHandle(); a spare already waiting there is freed
    // by the assignment.
    m_spareEntry = m_entries.extract(found);
}

// Counts down to 1 and then drops the entry: at 2 the first call leaves 1, and the next one
// releases it. A live script-owned object stays at 1 however often this is called. The lock's
// scope ends before releaseRef(), which locks again.
void NativeInterface::NativeResource::decRef(int32_t handle) {
    {
        std::lock_guard<TableLock> hold(m_mutex);
        auto found = m_entries.find(handle);
        if (found == m_entries.end())
            return;
        if (found->second.m_refCount > 1) {
            --found->second.m_refCount;
            return;
        }
        // An object a script made lives until the script releases it, or the bridge ends: dropping its entry
        // here would lose it.
        if (found->second.m_alive && found->second.m_scriptOwned)
            return;
    }
    releaseRef(handle);
}

void NativeInterface::NativeResource::addRef(int32_t handle) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found != m_entries.end())
        ++found->second.m_refCount;
}

// Turns an entry into a tombstone, and with it the entries it owns, and theirs in turn. The caller
// holds m_mutex. The recursion ends even if owners form a ring, because m_alive is cleared before
// the scan and a dead entry returns at once. Nothing is erased from m_entries, so the iterators of
// the outer loops stay valid.
void NativeInterface::NativeResource::bury(Entries::iterator it) {
    if (!it->second.m_alive)
        return;
    // The address is the key here, so this must come before m_pointer is cleared.
    m_handleOf.erase(it->second.m_pointer);
    it->second.m_alive = false;
    it->second.m_pointer = nullptr;
    publish(it->first, &it->second);
    if (m_ownedEntries == 0)
        return;
    const int32_t owner = it->first;
    for (auto owned = m_entries.begin(); owned != m_entries.end(); ++owned)
        if (owned->second.m_owner == owner)
            bury(owned);
}

// Buries the entry of an object that is going away, found by its address. An address without a
// handle is ignored, so it can be called for objects no script has seen.
void NativeInterface::NativeResource::forget(const void* pointer) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_handleOf.find(pointer);
    if (found == m_handleOf.end())
        return;
    auto entry = m_entries.find(found->second);
    if (entry == m_entries.end()) {
        m_handleOf.erase(found);
        return;
    }
    bury(entry);
}

// Buries what the owner lent out while the owner's own handle stays alive. The flag is cleared
// first; getHandle() sets it again when something new is registered under this owner.
void NativeInterface::NativeResource::forgetOwned(int32_t owner) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto ownerEntry = m_entries.find(owner);
    if (ownerEntry == m_entries.end() || !ownerEntry->second.m_hasOwned)
        return;
    ownerEntry->second.m_hasOwned = false;
    for (auto owned = m_entries.begin(); owned != m_entries.end(); ++owned)
        if (owned->second.m_owner == owner)
            bury(owned);
}

// Only looks: unlike getHandle(), it makes no entry for an unknown address but returns 0.
int32_t NativeInterface::NativeResource::findHandle(const void* pointer) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_handleOf.find(pointer);
    return found == m_handleOf.end() ? 0 : found->second;
}

int32_t NativeInterface::NativeResource::getScriptOwnedHandle(const void* pointer, Kind kind) {
    {
        // The object was just made: an entry still naming its address is left from an object freed without
        // being forgotten. It becomes a tombstone, so that the new object gets an entry of its own.
        std::lock_guard<TableLock> hold(m_mutex);
        auto known = m_handleOf.find(pointer);
        if (known != m_handleOf.end()) {
            auto stale = m_entries.find(known->second);
            // bury() also removes the address from m_handleOf. Only an address whose entry has
            // gone must be erased by hand, or getHandle() below would return the old handle.
            if (stale != m_entries.end())
                bury(stale);
            else
                m_handleOf.erase(known);
        }
    }
    const int32_t handle = getHandle(pointer, kind);
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    // An entry with an owner is never marked as the script's, so an object cannot be freed from
    // both sides.
    if (found != m_entries.end() && found->second.m_owner == 0)
        found->second.m_scriptOwned = true;
    return handle;
}

// Hands the object over to the caller, who must dispose of it. The handle becomes a tombstone in
// the same locked step, so a second call for it returns null and the object cannot be taken twice.
// A handle of another kind, or one that is not script-owned, also gives null.
void* NativeInterface::NativeResource::takeScriptOwned(int32_t handle, Kind kind) {
    if (handle == 0)
        return nullptr;
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end() || !found->second.m_alive || found->second.m_kind != kind ||
        !found->second.m_scriptOwned)
        return nullptr;
    void* pointer = const_cast<void*>(found->second.m_pointer);
    bury(found);
    return pointer;
}

// Collects each object before burying its entry, since burying clears the pointer. Burying may
// also kill owned entries further on, but those are never script-owned, so none is lost from the
// list.
std::vector<std::pair<void*, ScriptHandles::Kind>> NativeInterface::NativeResource::takeAllScriptOwned() {
    std::vector<std::pair<void*, Kind>> taken;
    std::lock_guard<TableLock> hold(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->second.m_alive && it->second.m_scriptOwned) {
            taken.emplace_back(const_cast<void*>(it->second.m_pointer), it->second.m_kind);
            bury(it);
        }
    return taken;
}

int32_t NativeInterface::NativeResource::refCount(int32_t handle) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    return found == m_entries.end() ? 0 : found->second.m_refCount;
}

// Copies the entry out under the lock, so the caller can read it without holding one. Tombstones
// count as found; for an unknown handle `out` is left as it was.
bool NativeInterface::NativeResource::entry(int32_t handle, Entry& out) {
    std::lock_guard<TableLock> hold(m_mutex);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return false;
    out = found->second;
    return true;
}

// Tombstones are counted too, until releaseRef() removes them.
size_t NativeInterface::NativeResource::size() {
    std::lock_guard<TableLock> hold(m_mutex);
    return m_entries.size();
}

NativeInterface::NativeInterface(Interpreter* interpreter) : m_interpreter(interpreter) {
    // The generator starts from the time of construction, so its state is always defined.
    randomSeed(int32_t(std::time(nullptr)));
    m_names.point2d = UniqueString::Get("com.orrindal.Point2d");
    m_names.texturedPoint = UniqueString::Get("com.orrindal.TexturedPoint");
    m_names.x = UniqueString::Get("x");
    m_names.y = UniqueString::Get("y");
    m_names.z = UniqueString::Get("z");
    m_names.u = UniqueString::Get("u");
    m_names.v = UniqueString::Get("v");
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

NativeInterface::~NativeInterface() {
    serveSubtitles(false);
    // Variants, arrays and dictionaries that scripts made and never released.
    systemnatives::releaseScriptObjects(m_resources.takeAllScriptOwned());
    // Made nodes that no group took are this bridge's to delete; a deleted one left a tombstone.
    for (int32_t handle : m_madeNodes) {
        // The handle is resolved afresh on each round instead of gathering pointers beforehand, so
        // a node that went in an earlier round reads as null here.
        auto* node = static_cast<ISceneGNode*>(m_resources.getPointer<ScriptHandles::kNode>(handle));
        if (node != nullptr && node->GetParent() == nullptr)
            delete node;
    }
}

// Until a runtime is given here, isUserUs() answers false.
void NativeInterface::InitNative(IRuntime* runtime) {
    m_runtime = runtime;
    serveSubtitles(true);
}

bool NativeInterface::isUserUs() const {
    return m_runtime != nullptr && m_runtime->isUserUs();
}

// Replaces any earlier entry whole, with slot counts back at their defaults. Names registered here
// do not enter m_registrationOrder, unlike those from addNatives().
void NativeInterface::addNative(const char* className, const char* methodName, NativeOp op) {
    NativeEntry& entry = m_natives[UniqueString::Get(className)][UniqueString::Get(methodName)];
    entry = NativeEntry{};
    entry.op = op;
}

void NativeInterface::addNatives(const NativeSpec* list, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const NativeSpec& one = list[i];
        const QXString<char>* cls = UniqueString::Get(one.className);
        const QXString<char>* method = UniqueString::Get(one.methodName);
        NativeEntry& entry = m_natives[cls][method];
        // A spec without a function still gets an entry. Calling it then throws, where an
        // unregistered name would only be logged and give zeros.
        entry.op = one.op != nullptr ? one.op : &NativeInterface::placeholderNative;
        entry.argSlots = one.argSlots;
        entry.resultSlots = one.resultSlots;
        m_registrationOrder.emplace_back(cls, method);
    }
}

// The maps are keyed by address, so both names must come from UniqueString::Get(). find() is used
// so that a failed search adds no empty class.
const NativeInterface::NativeEntry* NativeInterface::findEntry(const QXString<char>* className,
                                                               const QXString<char>* methodName) const {
    auto cls = m_natives.find(className);
    if (cls == m_natives.end())
        return nullptr;
    auto method = cls->second.find(methodName);
    return method == cls->second.end() ? nullptr : &method->second;
}

NativeInterface::NativeOp NativeInterface::findNative(const QXString<char>* className,
                                                      const QXString<char>* methodName) const {
    const NativeEntry* entry = findEntry(className, methodName);
    return entry != nullptr ? entry->op : nullptr;
}

uint32_t NativeInterface::CallNative(uint32_t sp, const QXString<char>* className,
                                     const QXString<char>* methodName, std::unique_ptr<JReference[]>& handles,
                                     uint32_t resultSlots, const QXString<char>* signature,
                                     uint32_t argSlots) {
    if (const NativeEntry* entry = findEntry(className, methodName)) {
        // Natives run one at a time on the script thread, but a native may call back into scripts: the outer
        // call's record is put back when the inner one returns or fails.
        const CurrentCall outer = m_call;
        m_call = CurrentCall{className, methodName, signature, sp, argSlots, resultSlots};
        struct Restore {
            NativeInterface& bridge;
            const CurrentCall& saved;
            ~Restore() { bridge.m_call = saved; }
        } restore{*this, outer};
        if (entry->argSlots != kUnchecked) {
            // From here on the native's own count is the limit that NativeCall::checkSlot()
            // applies. A native registered with 2 argument slots fails if the caller passes 3, but
            // accepts kUnchecked; the result slots must always match.
            m_call.argSlots = entry->argSlots;
            if ((argSlots != kUnchecked && argSlots != entry->argSlots) || resultSlots != entry->resultSlots)
                nativeFailure("the method's declaration disagrees with the native's slots");
        }
        return entry->op(*this, sp, handles);
    }
    const QXString<char> clsText = className != nullptr ? *className : QXString<char>();
    const QXString<char> methodText = methodName != nullptr ? *methodName : QXString<char>();
    if (m_natives.count(className) == 0)
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "CallNative", "Class '" << clsText << "' not found");
    else
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "CallNative",
               "Class '" << clsText << "' does not have a method named '" << methodText << "'");
    // A missing native does not stop the script: its result reads as 0, false or null. With 2
    // result slots, sp and sp + 1 are cleared and sp + 2 is returned, as if a native had pushed
    // them.
    m_interpreter->GrowStack(sp, resultSlots, 0);
    for (uint32_t i = 0; i < resultSlots; ++i)
        m_interpreter->m_stack[sp + i] = 0;
    return sp + resultSlots;
}

// The bridge keeps the value itself, and the handle is not marked script-owned here. Moving the
// unique_ptr does not move the variant, so the address registered first stays right.
int32_t NativeInterface::adoptVariant(std::unique_ptr<IVariant> value) {
    const int32_t handle = m_resources.getHandle(value.get(), ScriptHandles::kVariant);
    m_madeVariants.push_back(std::move(value));
    return handle;
}

// Missing names become empty text, so this also works outside a call. The path is whatever
// m_lastUnresolvedPath holds, which this method neither sets nor clears, and it is cut to 1000
// characters.
QXString<char> NativeInterface::nativeFailureText() const {
    const auto text = [](const QXString<char>* s) { return s != nullptr ? *s : QXString<char>(); };
    QXString<char> path = m_lastUnresolvedPath;
    if (path.size() > 1000)
        path = path.substr(0, 1000);
    return "Native method failed: " + text(m_call.className) + "." + text(m_call.methodName) +
           text(m_call.signature) + ", getNode(" + path + ")?";
}

// `reason` goes to the log only; the exception carries the text alone. That text is built before
// the throw, while m_call still describes the failing call, because unwinding through CallNative()
// puts the outer record back.
void NativeInterface::nativeFailure(const char* reason) const {
    const QXString<char> text = nativeFailureText();
    QX_LOG(AppLog::kError, "RT", "NativeInterface", "nativeFailure", text << ": " << reason);
    throw IException(static_cast<IException::Code>(kNativeFailure), text);
}

uint32_t NativeInterface::placeholderNative(NativeInterface& bridge, uint32_t,
                                            std::unique_ptr<JReference[]>&) {
    bridge.nativeFailure("this native is not available");
}

// `slot` is meaningful only when an object is returned; after a failed search it may hold
// JClass::kNotFound, so callers test the pointer first.
JObject* NativeInterface::objectOf(const JReference& entry, const QXString<char>* name,
                                   uint32_t& slot) const {
    if (entry.m_class == nullptr || entry.m_object == nullptr)
        return nullptr;
    slot = entry.m_class->GetFieldOffset(name, true);
    if (slot == JClass::kNotFound || slot >= entry.m_object->m_words)
        return nullptr;
    return entry.m_object;
}

// A missing field reads as 0, which looks the same as a field holding 0. NativeCall::field() is
// the variant that fails instead.
uint32_t NativeInterface::getField(const JReference& entry, const QXString<char>* name) const {
    uint32_t slot = 0;
    JObject* object = objectOf(entry, name, slot);
    return object != nullptr ? object->m_data[slot] : 0;
}

// A field that cannot be found is skipped without a word, and nothing is written.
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

// The reverse of the instance case: the field must be static, and its slot counts into the class's
// own words.
void NativeInterface::putStatic(JClass* cls, const QXString<char>* name, uint32_t value) const {
    if (cls == nullptr)
        return;
    const JField* field = cls->GetField(name, false);
    if (field != nullptr && (field->m_flags & JField::kStatic) != 0 && field->m_slot < cls->m_words)
        cls->m_data[field->m_slot] = value;
}

// Takes the same two steps as NativeCall::stringAt(), from the String's first word to its
// character array, but gives empty text for a null or damaged String where that one fails the
// call.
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
    if (array->m_bytes == 0 || array->m_data == nullptr)
        return {};
    const char* text = reinterpret_cast<const char*>(array->bytes());
    const size_t limit = array->m_bytes;
    return scriptstring::forNatives(text, limit);
}

// Takes the object's handle, not a JReference as putField() does, because a reference into the
// table would not survive NewString().
void NativeInterface::putFieldString(int handle, const QXString<char>* name, const QXString<char>& text,
                                     std::unique_ptr<JReference[]>& handles) {
    const int string = m_interpreter->NewString(text);
    // Making the string may have moved the handle table: read the object through it again.
    if (handle <= 0 || uint32_t(handle) >= m_interpreter->m_handleCount)
        return;
    putField(handles[handle], name, uint32_t(string));
}

// Stores a handle, not the address, and counts one reference for the field. The old handle leaves
// the table before the new one is made, so writing the same pointer again stores a new, higher
// handle. A null pointer leaves 0 in the field.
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

// Only issue 0 is an error; any other number is reported as a warning. The text that was logged is
// also returned, so the caller can show the same report.
QXString<char> NativeInterface::onScriptError(int issue, const QXString<char>& function,
                                              const QXString<char>& message,
                                              const QXString<char>& detail) const {
    const QXString<char> report = QXString<char>(issue == 0 ? "ERROR" : "Warning") + " in function '" +
                                  function + "'\n\n" + message + "\n\n" + detail;
    QX_LOG(issue == 0 ? AppLog::kError : AppLog::kWarning, "RT", "NativeInterface", "onScriptError", report);
    return report;
}
