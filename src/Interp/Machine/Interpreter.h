// Interpreter: the root of the script machine. It owns the class loader, the handle table through which every
// script object and array is named (handle 0 is null), the value stack all frames keep their locals and
// operands on, the chain of active frames, the host's object roots and the count of allocated storage that
// drives collection. Object, string and array creation live here too (InterpreterObjects.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Interp/Api/ScriptObjects.h"
#include "Interp/Classes/JClassLoader.h"
#include "Interp/Classes/JFrame.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Native/NativeInterface.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"

struct IEvent;
class IRuntime;
class ISceneGraph;

class Interpreter : public ScriptObjects {
public:
    // Array element type codes.
    enum JTypes : uint32_t {
        kReference = 3,
        kBoolean = 4,
        kChar = 5,
        kFloat = 6,
        kDouble = 7,
        kByte = 8,
        kShort = 9,
        kInt = 10,
        kLong = 11,
    };
    static constexpr uint32_t kHandleStep = 512;
    static constexpr uint32_t kStackStep = 1024;
    static constexpr int32_t kCollectThreshold = 0x100000;
    // The bytes a collection counts for the smallest object that frames make again and again: a String (two
    // words; every string constant executed makes one). A collection period makes at most the threshold over
    // this many handles.
    static constexpr uint32_t kSmallestFrameObjectBytes = 8;
    // Array storage above this many bytes is refused.
    static constexpr uint64_t kMaxArrayBytes = 256ull << 20;
    // Code of the faults of script instructions and of what the machine cannot run yet.
    static constexpr int32_t kScriptFault = 0x2000;

    Interpreter();
    ~Interpreter() override;
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Binds the machine to the runtime and switches on reference counting of native resources; false (after
    // logging) when "com.orrindal.NativeResource" does not load.
    bool InitInterpreter(IRuntime* runtime);
    // Runs finalizers, frees every object, clears roots and frames, and reloads Object and String.
    void Kill();

    // Result type codes of Interpret.
    static constexpr int kReturnVoid = 0;
    static constexpr int kReturnReference = 3;
    static constexpr int kReturnFloat = 6;
    static constexpr int kReturnDouble = 7;
    static constexpr int kReturnInt = 10;
    static constexpr int kReturnLong = 11;
    static constexpr uint32_t kDefaultMaxFrameDepth = 10000;

    // Runs `entry` (made current by the caller, receiver and arguments in its first locals) until it returns;
    // the result lies in its first local slots and the code tells its type. Faults throw IException 0x2000.
    int Interpret(JFrame* entry);
    // Runs the best-fitting method of that name (static for handle 0) with the given slot values; the result
    // as a variant when wanted. Script faults are reported here and give a null result.
    IVariant RunMethod(JClass* cls, int objectHandle, const QXString<char>* methodName,
                       const QXString<char>* argTypes, const std::vector<int>& values, bool wantResult);

    // Host entry points (each under the mutex).
    IVariant InvokeStaticMethod(const QXString<char>* className, const QXString<char>* method,
                                const std::vector<IVariant>& args, bool wantResult) override;
    bool HasClass(const QXString<char>* className) override;
    IVariant InvokeMethod(int handle, const QXString<char>* method, const QXString<char>* text, IVariant arg,
                          bool wantResult) override;
    IVariant OnEvent(const QXString<char>* handler, IEvent* event, ISceneGraph* graph,
                     const QXString<char>* text) override;
    bool HasMethod(int handle, const QXString<char>* name) override;
    void AddNotifyPair(int handle, const QXString<char>* reason);
    void NotifyObject(const QXString<char>* reason, int sceneHandle) override;
    IVariant myInvokeMethod(int handle, const QXString<char>* method, const QXString<char>* types,
                            const std::vector<int>& values, bool wantResult);
    // The text-and-integer call: (String, int) with a text, (int) without.
    IVariant myInvokeMethodText(int handle, const QXString<char>* method, const QXString<char>* text, int arg,
                                bool wantResult);
    static unsigned SignatureMatchScore(const QXString<char>* given, const QXString<char>* candidate);
    static unsigned GetSignatureLen(const QXString<char>* types);
    // Counts and logs a script fault with the call stack, shows it to internal users and empties the frame
    // chain (InterpreterFields.cpp).
    void reportError(const QXString<char>& message);
    uint32_t FaultCount() const override { return m_faultCount.load(std::memory_order_acquire); }
    // The text of a String object, or empty.
    QXString<char> stringText(uint32_t handle) const;

    // Creation (see InterpreterObjects.cpp).
    int NewObj(const QXString<char>* className, bool withArg, const IVariant& arg) override;
    int NewObj(const QXString<char>* className, bool withArg, const IVariant& arg,
               const ClassVersions& versions) override;
    int myNewObj(const QXString<char>* className, bool withIntArg, int arg);
    int NewString(uint32_t length);
    int NewString(const QXString<char>& text);
    // A new String handle with `text`, for texts made into Strings again and again (a string constant at
    // each execution, the text an event handler gets): the handles of one text share one body and character
    // array, which the machine keeps (InterpreterStrings.cpp). Each is a String of its own to the script.
    int NewSharedString(const QXString<char>& text);
    int NewArray(uint32_t count, JTypes type);
    int NewArray(uint32_t count, const QXString<char>* elementClass);
    int MakeArray(uint32_t dims, const int32_t* counts, const QXString<char>& typeName);
    void RegisterObjref(int handle);

    IVariant InvokeMethod(int objectRef, const QXString<char>* method, const std::vector<IVariant>& args,
                          bool) override;
    // The notification object of one audio-processor result, made by the bridge.
    int createAPNotificationData(int channels, const std::vector<float>& values, void* entry) override {
        return m_native->createAPNotificationData(channels, values, entry);
    }
    bool IsStopped() override;
    void KillInterpreter() override { Kill(); }
    bool StartInterpreter(IRuntime* runtime) override { return InitInterpreter(runtime); }

    // Collection (InterpreterCollect.cpp).
    // Removes the first host root equal to `objectRef`; then, when no frame is current and the machine runs,
    // collects and drops the classes no object uses any more.
    void UnregisterObjref(int objectRef) override;
    // Under the mutex: collects when the bytes of live objects pass the threshold, unless `halted` (a scene
    // load is in progress).
    void CheckMemSizeAndInvokeGC(bool halted) override;
    // Frees every object no root reaches, after calling the finalizers of those that have one. Nothing while
    // a frame is current or when nothing was created since the last collection.
    void Collect();
    // Marks `handle` and everything it reaches (an explicit work list, so long chains need no native stack).
    void Mark(std::vector<uint8_t>& marks, int handle);
    // Marks the notify queue's handles, the host roots and the static reference fields of every class.
    void MarkRoots(std::vector<uint8_t>& marks);
    // Calls the finalizers of the unmarked objects, marks again from the roots and frees the objects that
    // existed when marking began and are unmarked both times.
    void Sweep(std::vector<uint8_t>& marks);

    // Host field access (InterpreterFields.cpp). None takes the mutex.
    // The text of the String `handle` names as a string variant; null for a bad handle or a damaged String.
    IVariant GetVariantString(unsigned handle) const;
    // The value along a path of field names joined by "." and "[index]" (bounded in length and depth).
    IVariant GetVariantFieldValue(unsigned handle, const QXString<char>& path) const override;
    // The value of one field by interned name.
    IVariant GetVariantFieldValue(unsigned handle, const QXString<char>* name) const;
    // The handle held by the reference field `name`; 0 when there is none.
    int GetFieldReference(unsigned handle, const QXString<char>* name) const override;
    // Appends the names of the fields whose flags are exactly 0x4021 (`flag`) or 0x4001.
    void GetVars(int handle, std::vector<const QXString<char>*>& names, bool flag) override;
    // Stores `value` into the field `name` of the object, converted by the field's type.
    void SetField(int handle, const QXString<char>* name, const IVariant& value) override;
    static constexpr size_t kMaxFieldPathBytes = 1024;
    static constexpr int kMaxFieldPathLevels = 32;
    static constexpr int kMaxReportedFrames = 30;

    // Takes a free handle (growing the table when none is left) and marks the machine as having allocated.
    int AllocHandle();
    // Gives the handle table, and the collector's lists over it, room for the handles in use and one
    // collection period's more: the frames that follow then grow neither (a steady frame allocates nothing).
    // Allocates only when the room is not there yet.
    void ReserveForFrames();
    // Deletes the handle's object and clears the entry.
    void FreeHandle(int handle);
    // Makes room for a frame at slot `base` with `locals` local and `stack` operand slots.
    void GrowStack(uint64_t base, uint64_t locals, uint64_t stack);
    // Call frames are reused: a call takes a cleared frame from the kept ones and a finished frame is given
    // back, so calls allocate only when the chain grows deeper than it has been (at most kKeptFrames are
    // kept).
    JFrame* takeFrame();
    void giveBackFrame(JFrame* frame);
    struct FrameGiver {
        Interpreter* machine;
        void operator()(JFrame* frame) const { machine->giveBackFrame(frame); }
    };
    using KeptFrame = std::unique_ptr<JFrame, FrameGiver>;
    static constexpr uint32_t kKeptFrames = 256;

    QX::Mutex m_mutex;
    bool m_killed = true;
    bool m_allocatedSinceCollect = false;
    int32_t m_nextHandle = 1;
    uint32_t m_handleCount = kHandleStep;
    // Entries the table's storage holds (m_handleCount and more; the entries beyond m_handleCount are clear).
    uint32_t m_handleCapacity = kHandleStep;
    // Every entry from 1 up to m_occupiedBelow - 1 holds an object (lowered by FreeHandle).
    uint32_t m_occupiedBelow = 1;
    uint32_t m_stackCapacity = kStackStep;
    std::unique_ptr<uint32_t[]> m_stack;
    JFrame* m_currentFrame = nullptr;
    std::unique_ptr<JReference[]> m_handles;
    JClassLoader m_loader;
    std::list<std::pair<int32_t, const QXString<char>*>> m_notifyPairs;
    std::list<int32_t> m_registeredRefs;
    int32_t m_allocatedBytes = 0;
    int32_t m_collectThreshold = kCollectThreshold;
    // The marks and the sweep's candidates, kept between collections: once the handle table stops growing, a
    // collection allocates nothing.
    std::vector<uint8_t> m_collectMarks;
    std::vector<uint32_t> m_sweepCandidates;
    std::unique_ptr<NativeInterface> m_native;
    // Frames deeper than this fail with 0x2000 (endless recursion).
    uint32_t m_maxFrameDepth = kDefaultMaxFrameDepth;
    uint32_t m_frameDepth = 0;
    std::atomic<uint32_t> m_faultCount{0}; // reportError's calls
    // When not 0, the loop fails after about this many branches and calls (for fuzzing); counts down.
    uint64_t m_stepBudget = 0;
    // Set by the event handler that is running, forgotten when it returns.
    IEvent* m_currentEvent = nullptr;

private:
    void runFinalizers();
    IVariant fieldPathValue(unsigned handle, const QXString<char>& path, int level) const;
    // Moves the handle table to storage of `capacity` entries (more than it holds).
    void growHandleStorage(uint64_t capacity);
    // The entries that hold an object.
    uint32_t occupiedHandles() const;
    // ReserveForFrames has run at a frame's end since the last scene load (or the machine's start).
    std::atomic<bool> m_reservedForFrames{false};
    // The frames kept for reuse, linked through m_prev.
    JFrame* m_keptFrames = nullptr;
    uint32_t m_keptFrameCount = 0;
    // The pending marks of Mark (kept between collections to spare allocations).
    std::vector<uint32_t> m_markWork;
    // A collection is running (one reached from inside it waits for the next: they share the kept lists).
    bool m_collecting = false;
    // The bodies NewSharedString hands out, by text; each holds its character array's handle, a root.
    struct SharedString {
        JObject* body = nullptr;
        int chars = 0;
    };
    std::unordered_map<QXString<char>, SharedString> m_sharedStrings;
    // At most this many texts are shared (the rest get Strings of their own): texts from events are not
    // bounded in number, and a shared body lives as long as the machine runs.
    static constexpr size_t kMaxSharedStrings = 4096;
    void markSharedStrings(std::vector<uint8_t>& marks);
    // Lets go of the machine's hold on the shared bodies (the machine stops or is destroyed).
    void dropSharedStrings();
    // Deletes an object a handle let go of; a shared body only when nothing else holds it.
    static void releaseObject(JObject* object);
    // Takes `frame` and every frame above it off the chain, if it is still on it.
    void unwindTo(JFrame* frame);
    // RunMethod and myInvokeMethod over values given as an array.
    IVariant runMethod(JClass* cls, int objectHandle, const QXString<char>* methodName,
                       const QXString<char>* argTypes, const int* values, size_t valueCount, bool wantResult);
    IVariant invokeOn(int handle, const QXString<char>* method, const QXString<char>* types,
                      const int* values, size_t valueCount, bool wantResult);
    std::vector<int> convertArgs(const std::vector<IVariant>& args, QXString<char>& types);
    void deleteFrames();
    // A new array entry at a fresh handle: storage for `count` elements of `type`, checked against the limit.
    int newArrayEntry(uint32_t count, uint32_t type, JClass* cls);
    void countBytes(uint32_t bytes);

    // The interned array class names by primitive element code ("[Z" at 4 ... "[J" at 11; null for byte).
    const QXString<char>* m_arrayClassNames[12] = {};
};
