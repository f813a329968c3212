// NativeInterface: the bridge between script code and the runtime. It maps (script class name, method name)
// to the operation implementing a native method, dispatches native calls from the interpreter, reads and
// writes fields of script objects by name, and keeps the table of resource handles through which scripts
// refer to runtime objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "Interp/Classes/JObject.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"

class Interpreter;
class IPin;
class IPinConnectionLink;
class IRuntime;
class ISceneGNode;
class ITimeline2;
class JClass;
class MGroup;

class NativeInterface {
public:
    // A native operation: `sp` is the value-stack slot index of its first argument; it writes its result from
    // that slot upward and returns the slot index just after the result. `handles` is the interpreter's
    // handle table, read again after anything that may create objects.
    using NativeOp = uint32_t (*)(NativeInterface& bridge, uint32_t sp,
                                  std::unique_ptr<JReference[]>& handles);

    // Handles naming runtime objects. Handles are given out in increasing order from 1 and never reused; the
    // table neither owns nor retains the objects.
    class NativeResource {
    public:
        struct PtrRef {
            const void* m_pointer = nullptr;
            int32_t m_refCount = 0;
        };

        // 0 for null; the existing handle of a registered pointer; otherwise a new handle with count 0.
        int32_t getHandle(const void* pointer);
        // The registered pointer, or null for 0 or an unknown handle.
        void* getPointer(int32_t handle);
        // Forgets the handle whatever its count.
        void releaseRef(int32_t handle);
        // Lowers the count, forgetting the handle when it was 1 or less.
        void decRef(int32_t handle);
        // Raises the count of a known handle by one.
        void addRef(int32_t handle);
        // Forgets a pointer whose object is being destroyed, so that its handle never names a dead object.
        void forget(const void* pointer);
        int32_t refCount(int32_t handle);

    private:
        QX::Mutex m_mutex;
        std::map<const void*, int32_t> m_handleOf;
        std::map<int32_t, PtrRef> m_entries;
        int32_t m_lastHandle = 0;
    };

    explicit NativeInterface(Interpreter* interpreter);
    virtual ~NativeInterface();
    NativeInterface(const NativeInterface&) = delete;
    NativeInterface& operator=(const NativeInterface&) = delete;

    void InitNative(IRuntime* runtime);
    bool isUserUs() const;

    // Stores `op` under (class, method); used by the registration operations.
    void addNative(const char* className, const char* methodName, NativeOp op);
    // The native registered under those interned names, or null.
    NativeOp findNative(const QXString<char>* className, const QXString<char>* methodName) const;
    // Calls the native of (class, method). An unknown class or method is logged; the call then yields
    // `resultSlots` zero slots (the method's result size), so the caller's stack stays balanced.
    uint32_t CallNative(uint32_t sp, const QXString<char>* className, const QXString<char>* methodName,
                        std::unique_ptr<JReference[]>& handles, uint32_t resultSlots = 1);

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
    // "ERROR"/"Warning" in function '...', the message and the detail; also logged.
    QXString<char> onScriptError(int issue, const QXString<char>& function, const QXString<char>& message,
                                 const QXString<char>& detail) const;

    // Support routines of the scene natives. insertNode refuses (reported, false) a node that has a parent;
    // in a scene both go through the scene's commands, outside one they change the group directly.
    bool insertNode(MGroup* group, ISceneGNode* node, int index, bool flag);
    bool removeNode(MGroup* group, int index);
    // A new "com.orrindal.Connection" filled from `link` (when not null); 0 when the object cannot be made.
    int runtimeConnectionToKex(const IPinConnectionLink* link, std::unique_ptr<JReference[]>& handles);
    // A new link (the caller owns it) from a script Connection object; an object of another class is a script
    // fault (IException 0x2000).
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
    bool sendMessageFunc(QXString<char> recipient1, QXString<char> recipient2, QXString<char> subject,
                         QXString<char> body);
    // What the deferred call runs on the mail worker: sendMessageFunc, with a failure logged (its code
    // included) instead of thrown, so that the worker goes on and nothing is sent.
    bool sendMessageDeferred(QXString<char> recipient1, QXString<char> recipient2, QXString<char> subject,
                             QXString<char> body);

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
    std::map<const QXString<char>*, std::map<const QXString<char>*, NativeOp>> m_natives;
    QXString<char> m_context;
    uint64_t m_random[3] = {};
    NativeResource m_resources;

private:
    JObject* objectOf(const JReference& entry, const QXString<char>* name, uint32_t& slot) const;
};
