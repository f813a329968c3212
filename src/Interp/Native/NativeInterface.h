// NativeInterface: the bridge between script code and the runtime. It maps (script class name, method name)
// to the operation implementing a native method, dispatches native calls from the interpreter, reads and
// writes fields of script objects by name, and keeps the table of resource handles through which scripts
// refer to runtime objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Interp/Api/ScriptHandles.h"

#include "Interp/Classes/JObject.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"

class Interpreter;
class IPin;
class IVariant;
class IPinConnectionLink;
class IRuntime;
class ISceneGNode;
class ITimeline2;
class JClass;
class MGroup;
class ScriptAudioObjects;
class ScriptDirSearches;
namespace QXAudio {
class WordTrack;
}
namespace textnatives {
struct ScriptTextResults;
}

class NativeInterface {
public:
    // A native operation: `sp` is the value-stack slot index of its first argument; it writes its result from
    // that slot upward and returns the slot index just after the result. `handles` is the interpreter's
    // handle table, read again after anything that may create objects.
    using NativeOp = uint32_t (*)(NativeInterface& bridge, uint32_t sp,
                                  std::unique_ptr<JReference[]>& handles);

    // Resource handles: the one table through which scripts of every binding hold runtime objects. A handle
    // is given out from 1 upward and never reused. Each entry keeps the pointer, its kind, the handle of the
    // entry that owns it (0 for none), the scripts' reference count and whether the object is alive. An
    // object being destroyed (ScriptHandles::forget) leaves a tombstone: its handle, and those of the entries
    // it owns, stop naming anything but stay known, so that a script using them fails clearly. The table
    // neither owns nor retains the objects.
    class NativeResource : public ScriptHandles {
    public:
        using Kind = ScriptHandles::Kind;
        struct Entry {
            const void* m_pointer = nullptr;
            int32_t m_owner = 0;
            int32_t m_refCount = 0;
            Kind m_kind = kOther;
            bool m_alive = true;
            // Made by a script's "Create" and ended by its "Release" (takeScriptOwned).
            bool m_scriptOwned = false;
            // Live entries may name this one as their owner.
            bool m_hasOwned = false;
        };
        // What a handle names for a native that wants `kind`.
        enum class Lookup : uint8_t {
            kNone,      // handle 0, or a handle never given out (or released)
            kFound,     // a live object of that kind
            kDead,      // a tombstone: the object was destroyed
            kOtherKind, // a live object of another kind
        };

        NativeResource();
        ~NativeResource() override;
        NativeResource(const NativeResource&) = delete;
        NativeResource& operator=(const NativeResource&) = delete;

        // 0 for null; the existing handle of a registered pointer; otherwise a new handle with count 0. A
        // pointer registered as kOther takes the more precise kind when one is given later.
        int32_t getHandle(const void* pointer, Kind kind = kOther, int32_t owner = 0);
        // The live pointer of any kind, or null for 0, an unknown handle or a tombstone.
        void* getPointer(int32_t handle);
        // The live pointer when the handle names an object of kind K; null for 0, unknown, dead or other
        // kind.
        template <Kind K> void* getPointer(int32_t handle) {
            void* out = nullptr;
            return lookup(handle, K, out) == Lookup::kFound ? out : nullptr;
        }
        Lookup lookup(int32_t handle, Kind kind, void*& out);
        // Forgets the handle whatever its count.
        void releaseRef(int32_t handle);
        // Lowers the count, forgetting the handle when it was 1 or less (tombstones are counted alike).
        void decRef(int32_t handle);
        // Raises the count of a known handle (a tombstone too) by one.
        void addRef(int32_t handle);
        // The object is being destroyed: its entry and the entries it owns become tombstones.
        void forget(const void* pointer);
        // What the object owns changes (a container cleared, converted, resized or an entry erased): the
        // entries it owns, and theirs, become tombstones; its own stays.
        void forgetOwned(int32_t owner);
        // The handle of a live registered pointer, or 0 (never registers one).
        int32_t findHandle(const void* pointer);
        // A new handle for an object a script made and will end itself.
        int32_t getScriptOwnedHandle(const void* pointer, Kind kind);
        // A script ends its object: when the handle names a live script-made object of `kind`, the entry
        // becomes a tombstone (with what it owns) and the pointer is returned for the caller to delete; null
        // otherwise (0, unknown, dead, another kind, or an object that belongs to a container).
        void* takeScriptOwned(int32_t handle, Kind kind);
        // Every live script-made object, taken as takeScriptOwned takes one (for the bridge's end).
        std::vector<std::pair<void*, Kind>> takeAllScriptOwned();
        void forgetObject(const void* pointer) override { forget(pointer); }
        int32_t lendObject(const void* pointer, Kind kind, bool& made) override;
        int32_t refCount(int32_t handle);
        // A copy of the entry (false for an unknown handle).
        bool entry(int32_t handle, Entry& out);
        size_t size();
        // Blocks of the lock-free table ever made (tests).
        size_t publishedBlocksMade() const { return m_blocksMade; }
        // Makes spare blocks of the lock-free table until `count` wait for the next ranges: a frame's handle
        // lent past its range's end (released a call later) holds that range's block while the next range
        // takes a spare, so blocks take turns without one made in a frame once two are kept.
        void keepSpareBlocks(size_t count);

    private:
        using Entries = std::unordered_map<int32_t, Entry>;
        void bury(Entries::iterator it);

        // Held only inside these functions, for a lookup or an update, never across a call out of the table:
        // a lock that costs one atomic exchange when free and yields while another thread holds it.
        class TableLock {
        public:
            void lock() noexcept {
                while (m_held.exchange(true, std::memory_order_acquire))
                    while (m_held.load(std::memory_order_relaxed))
                        std::this_thread::yield();
            }
            void unlock() noexcept { m_held.store(false, std::memory_order_release); }

        private:
            std::atomic<bool> m_held{false};
        };
        TableLock m_mutex;

        // What lookups read without the lock: per handle its pointer and a state word (kind, known, alive,
        // and the handle's range: the handle above the block's bits), written under the lock into blocks of
        // 2^kPublishedBits handles. A block none of whose handles is known any more (every handle lent for a
        // call and released after it) serves the next range that needs one, so that handing out handles for
        // ever neither grows the table nor allocates once it has its blocks; a block is never freed before
        // the table goes (a lookup may still read one that moved to another range: the range in the state
        // word tells, and a changed word around the pointer's read sends it back). Handles beyond the blocks
        // are looked up under the lock.
        struct Published {
            std::atomic<const void*> pointer{nullptr};
            std::atomic<uint32_t> state{0};
        };
        static constexpr int kPublishedBits = 12;
        static constexpr int32_t kPublishedBlocks = 4096;
        static constexpr uint32_t kKnown = 0x100;
        static constexpr uint32_t kAlive = 0x200;
        static constexpr int kRangeShift = 10; // the state word's bits above the kind, known and alive
        static constexpr uint32_t rangeOf(int32_t handle) { return uint32_t(handle) >> kPublishedBits; }
        // The entry's current state for lock-free readers; null entry: the handle is unknown again.
        void publish(int32_t handle, const Entry* entry);
        Lookup lockedLookup(int32_t handle, Kind kind, void*& out);
        // The published state of the handle (0 when unknown) and its live pointer in `out` (null otherwise).
        uint32_t readPublished(int32_t handle, void*& out) const;
        // Moves the block of a finished range to the spares when none of its handles is known (lock held).
        void retireBlock(int32_t index);
        std::unique_ptr<std::atomic<Published*>[]> m_published;
        // Per block of handles, how many of its slots are known (guarded by m_mutex), and the blocks no range
        // uses (kept for the next range).
        std::unique_ptr<uint16_t[]> m_knownInBlock;
        std::vector<Published*> m_spareBlocks;
        size_t m_blocksMade = 0;
        std::unordered_map<const void*, int32_t> m_handleOf;
        Entries m_entries;
        // The map nodes of the last released handle, reused by the next new one: a handle given for one call
        // and released after it (an event handed to a handler) costs no allocation.
        std::unordered_map<const void*, int32_t>::node_type m_spareHandleOf;
        Entries::node_type m_spareEntry;
        int32_t m_lastHandle = 0;
        // Entries that name an owner: only then does a destruction look for owned entries.
        size_t m_ownedEntries = 0;
    };

    // One native of a registration step: its script class and method, the argument and result slots its
    // declaration takes, and the operation (null: not built yet, it fails with 8192 when called).
    struct NativeSpec {
        const char* className;
        const char* methodName;
        uint8_t argSlots;
        uint8_t resultSlots;
        NativeOp op;
    };
    static constexpr uint8_t kUnchecked = 0xFF;
    // A registered native. kUnchecked slots: the registration named none (the core language natives).
    struct NativeEntry {
        NativeOp op = nullptr;
        uint8_t argSlots = kUnchecked;
        uint8_t resultSlots = kUnchecked;
    };
    // The call being carried out: for slot checks and for the failure text.
    struct CurrentCall {
        const QXString<char>* className = nullptr;
        const QXString<char>* methodName = nullptr;
        const QXString<char>* signature = nullptr;
        uint32_t sp = 0;
        uint32_t argSlots = 0;
        uint32_t resultSlots = 0;
    };
    static constexpr int32_t kNativeFailure = 0x2000;

    explicit NativeInterface(Interpreter* interpreter);
    virtual ~NativeInterface();
    NativeInterface(const NativeInterface&) = delete;
    NativeInterface& operator=(const NativeInterface&) = delete;

    void InitNative(IRuntime* runtime);
    bool isUserUs() const;

    // Stores `op` under (class, method); used by the registration operations.
    void addNative(const char* className, const char* methodName, NativeOp op);
    // Stores each native of the list in its order, with its slots; a null op becomes the placeholder.
    void addNatives(const NativeSpec* list, size_t count);
    // The native registered under those interned names, or null.
    NativeOp findNative(const QXString<char>* className, const QXString<char>* methodName) const;
    const NativeEntry* findEntry(const QXString<char>* className, const QXString<char>* methodName) const;
    // Calls the native of (class, method). An unknown class or method is logged; the call then yields
    // `resultSlots` zero slots (the method's result size), so the caller's stack stays balanced. When the
    // native was registered with its slots and `argSlots` (the called method's argument slots) or
    // `resultSlots` disagree, nothing runs and the call fails with 8192. `signature` is the called method's,
    // for the failure text.
    uint32_t CallNative(uint32_t sp, const QXString<char>* className, const QXString<char>* methodName,
                        std::unique_ptr<JReference[]>& handles, uint32_t resultSlots = 1,
                        const QXString<char>* signature = nullptr, uint32_t argSlots = kUnchecked);
    // The failure of the current native as scripts see it: IException 8192 with "Native method failed:
    // <class>.<method><signature>, getNode(<last unresolved path>)?"; `reason` is logged (category "RT").
    [[noreturn]] void nativeFailure(const char* reason) const;
    // The text of that failure for the current call.
    QXString<char> nativeFailureText() const;
    // The placeholder of natives not built yet.
    static uint32_t placeholderNative(NativeInterface& bridge, uint32_t sp,
                                      std::unique_ptr<JReference[]>& handles);

    // Field access by name. A missing field reads 0 and ignores writes.
    uint32_t getField(const JReference& entry, const QXString<char>* name) const;
    void putField(const JReference& entry, const QXString<char>* name, uint32_t value) const;
    float putFieldFloat(const JReference& entry, const QXString<char>* name, float value) const;
    void putStatic(JClass* cls, const QXString<char>* name, uint32_t value) const;
    QXString<char> getFieldString(const JReference& entry, const QXString<char>* name,
                                  std::unique_ptr<JReference[]>& handles) const;
    void putFieldString(int handle, const QXString<char>* name, const QXString<char>& text,
                        std::unique_ptr<JReference[]>& handles);
    void putFieldPointer(const JReference& entry, const QXString<char>* name, const void* pointer);
    // "ERROR"/"Warning" in function '...', the message and the detail; also logged (error or warning level,
    // category "RT").
    QXString<char> onScriptError(int issue, const QXString<char>& function, const QXString<char>& message,
                                 const QXString<char>& detail) const;

    // Support routines of the scene natives. insertNode refuses (reported, false) a node that has a parent;
    // in a scene both go through the scene's commands, outside one they change the group directly.
    bool insertNode(MGroup* group, ISceneGNode* node, int index, bool flag);
    bool removeNode(MGroup* group, int index);
    // A new "com.orrindal.SubtitleData" holding the track's words from startTime to endTime (unsigned
    // comparison, so -1 is no end); 0 when the object cannot be made.
    int createSubtitleDataObject(QXAudio::WordTrack& track, int startTime, int endTime);
    // Makes this bridge the one that builds the scenes' subtitle objects (true, at InitNative), or stops it
    // being that (false, at destruction; nothing when another bridge took over).
    void serveSubtitles(bool serve);
    // A new "com.orrindal.Connection" filled from `link` (when not null); 0 when the object cannot be made.
    int runtimeConnectionToKex(const IPinConnectionLink* link, std::unique_ptr<JReference[]>& handles);
    // A new link (the caller owns it) from a script Connection object, its format included; an object of
    // another class is a script fault (IException 0x2000).
    IPinConnectionLink* kexConnectionToRuntime(const JReference& entry,
                                               std::unique_ptr<JReference[]>& handles);
    // A new "com.orrindal.ExposedPropertyDescriptor" describing `pin`, or the absence of one; 0 when the
    // object cannot be made.
    int createKexPropertyDescriptor(IPin* pin, std::unique_ptr<JReference[]>& handles);
    // Timeline controllers by "Node.Pin" path, or for a node given directly.
    static bool addControllerPath(const QXString<char>& path, ITimeline2* timeline);
    static bool addController(const QXString<char>* pinName, ITimeline2* timeline, ISceneGNode* node);
    // One mail from the logged-in user to the recipient the two names give: false (nothing sent) when the
    // recipient cannot be completed from the server; IException 3072 when nobody is logged in.
    static bool sendMessageFunc(QXString<char> recipient1, QXString<char> recipient2, QXString<char> subject,
                                QXString<char> body);
    // What the deferred call runs on the mail worker: sendMessageFunc, with a failure logged (its code
    // included) instead of thrown, so that the worker goes on and nothing is sent. `sender` is the learner
    // whose script queued the mail: when another learner (or nobody) is logged in by the time it runs, the
    // mail is not sent, so that it never leaves in another learner's name.
    static bool sendMessageDeferred(uint32_t sender, QXString<char> recipient1, QXString<char> recipient2,
                                    QXString<char> subject, QXString<char> body);

    // Registration steps; each inserts its (class, method) -> native entries.
    void initClassDefsLang();
    void initClassDefsUtil();
    void initClassDefsSuper();
    void initClassDefsMail();
    void initClassDefsAdmin();
    void initClassDefsText();
    void initClassDefsPeerQuery();
    void initClassDefsListbox();
    void initClassDefsMainSys();
    void initClassDefsMainSysIo();
    void initClassDefsMainSG1();
    void initClassDefsMainSG2();
    void initClassDefsMainSG3();
    void initClassDefsMainFactoriesAndBehaviors();
    void initClassDefsMainApp();
    void initClassDefsMainDraw();
    void initClassDefsAudioEngine();
    void initClassDefsAudioChannel();
    void initClassDefsAudioProcessor();
    void initClassDefsAudioFileWriterProcessor();

    // The generator of Math.rand: one step of the three words in m_random and its 64-bit output.
    uint64_t randomStep();
    // An output as a double in [0, 1].
    static double randomToUnit(uint64_t output);
    // Re-seeds from `seed` and the current state (so equal seeds give different sequences in general).
    void randomSeed(int32_t seed);

    IRuntime* m_runtime = nullptr;
    Interpreter* m_interpreter;
    std::unordered_map<const QXString<char>*, std::unordered_map<const QXString<char>*, NativeEntry>>
        m_natives;
    // (class, method) of every native registered with addNatives, in registration order.
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> m_registrationOrder;
    CurrentCall m_call;
    // Names the bindings use, interned once per bridge.
    struct BindingNames {
        const QXString<char>* point2d = nullptr;
        const QXString<char>* texturedPoint = nullptr;
        const QXString<char>* x = nullptr;
        const QXString<char>* y = nullptr;
        const QXString<char>* z = nullptr;
        const QXString<char>* u = nullptr;
        const QXString<char>* v = nullptr;
    };
    BindingNames m_names;
    // Nodes that Node.Clone and Node._createNode made: those still in no group when the bridge goes are
    // deleted with it.
    std::vector<int32_t> m_madeNodes;
    // Variants that natives made for scripts (Node._getProperty): the bridge owns them until it goes.
    int32_t adoptVariant(std::unique_ptr<IVariant> value);
    std::vector<std::unique_ptr<IVariant>> m_madeVariants;
    // The last node path or global reference name a lookup native failed to resolve.
    QXString<char> m_lastUnresolvedPath;
    QXString<char> m_context;
    uint64_t m_random[3] = {};
    // The seed of Sys.random's generator: the calendar time in seconds when the bridge was made, until a
    // script seeds it.
    uint32_t m_sysRandomSeed = uint32_t(std::time(nullptr));
    NativeResource m_resources;
    // The directory searches scripts hold ("com.orrindal.IDir"), made on first use; they end with the bridge.
    ScriptDirSearches& dirSearches();
    std::unique_ptr<ScriptDirSearches> m_dirSearches;
    // The audio processors and channel entries scripts hold by handle, made on first use (AudioNatives.cpp).
    ScriptAudioObjects& audioObjects();
    std::unique_ptr<ScriptAudioObjects> m_audioObjects;
    // The result objects the text natives hand to scripts by handle, made on first use (TextNatives.h).
    textnatives::ScriptTextResults& textResults();
    std::unique_ptr<textnatives::ScriptTextResults> m_textResults;
    // A new "com.orrindal.AP_NotificationData" for one result of a channel's processor entry: the channel
    // count, a float array of the values and the entry's handle; 0 when the object cannot be made.
    int createAPNotificationData(int channels, const std::vector<float>& values, void* entry);

private:
    JObject* objectOf(const JReference& entry, const QXString<char>* name, uint32_t& slot) const;
};
