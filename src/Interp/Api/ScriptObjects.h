// ScriptObjects: what callers outside the script machine need of it to call a script method: make an object
// of a named script class, invoke one of its methods and release the object again. The script machine
// installs its implementation at start-up; until then the null implementation refuses every call.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

struct IEvent;
class IRuntime;
class ISceneGraph;

class ScriptObjects {
public:
    virtual ~ScriptObjects() = default;

    // Creates an object of the named class (loading the class when needed); returns its registered object
    // reference. The constructor's integer argument is `arg`, or the handle of the scene node when `arg` holds
    // a pointer (a scene graph's own script object).
    virtual int NewObj(const QXString<char>* className, bool, const IVariant& arg) = 0;
    // Invokes the named method of the object with the arguments and returns its result.
    virtual IVariant InvokeMethod(int objectRef, const QXString<char>* method,
                                  const std::vector<IVariant>& args, bool) = 0;
    // Removes the registered object reference, so that the collector may reclaim the object.
    virtual void UnregisterObjref(int objectRef) = 0;

    // Script classes by interned name and version, as a scene file lists them.
    using ClassVersions = std::vector<std::pair<const QXString<char>*, uint32_t>>;
    // As NewObj, loading the listed class versions first when needed; by default the plain NewObj.
    virtual int NewObj(const QXString<char>* className, bool flag, const IVariant& arg,
                       const ClassVersions& /*classVersions*/) {
        return NewObj(className, flag, arg);
    }
    // Tells the machine that the object belongs to the scene of that name; objects waiting for that scene
    // receive "onSceneLoaded". Nothing by default.
    virtual void NotifyObject(const QXString<char>* /*sceneName*/, int /*objectRef*/) {}
    // Lists the external variables of the object (none by default).
    virtual void GetVars(int /*objectRef*/, std::vector<const QXString<char>*>& /*names*/, bool) {}
    // Sets a field of the object (nothing by default).
    virtual void SetField(int /*objectRef*/, const QXString<char>* /*name*/, const IVariant& /*value*/) {}
    // The end-of-frame collection check: collects when the bytes of live objects pass the machine's threshold
    // and `halted` is false (a scene is loading). Nothing by default.
    virtual void CheckMemSizeAndInvokeGC(bool /*halted*/) {}
    // How many script faults the machine reported so far (an exception, a division by zero, a bad reference):
    // a caller compares the count before and after a call to learn whether it failed. 0 by default.
    virtual uint32_t FaultCount() const { return 0; }
    // Whether the object has a non-static method of that name (none by default).
    virtual bool HasMethod(int /*objectRef*/, const QXString<char>* /*method*/) { return false; }
    // Invokes the method with a script string made of `text` followed by the value as an integer, or with
    // the integer alone when `text` is null (a null result by default).
    virtual IVariant InvokeMethod(int /*objectRef*/, const QXString<char>* /*method*/, const QXString<char>* /*text*/,
                                  IVariant /*value*/, bool) {
        return IVariant();
    }
    // Calls the scene script's UI-event method with the component's name and the event (a null result by
    // default).
    virtual IVariant OnEvent(const QXString<char>* /*method*/, IEvent* /*event*/, ISceneGraph* /*graph*/,
                             const QXString<char>* /*componentName*/) {
        return IVariant();
    }
    // The script's notification data object for one audio-processor record (the channel count of the
    // channel's output, the samples, the processor); its handle, or 0 when it could not be made (always 0 by
    // default).
    virtual int createAPNotificationData(int /*channels*/, const std::vector<float>& /*samples*/,
                                         void* /*processor*/) {
        return 0;
    }
    // Invokes the named static method of the named class (loading it when needed) with the arguments; its
    // result when wanted (a null result by default).
    virtual IVariant InvokeStaticMethod(const QXString<char>* /*className*/, const QXString<char>* /*method*/,
                                        const std::vector<IVariant>& /*args*/, bool /*wantResult*/) {
        return IVariant();
    }
    // Whether the named class is there for calls: loaded, or found and loaded now (without a script error
    // when it is not found). The null machine has none.
    virtual bool HasClass(const QXString<char>* /*className*/) { return false; }
    // The value along a path of field names ("a.b[2].c") from the object; null when the path names nothing
    // (always null by default).
    virtual IVariant GetVariantFieldValue(unsigned /*objectRef*/, const QXString<char>& /*path*/) const {
        return IVariant();
    }
    // The object reference held by the object's reference field of that name; 0 when there is none (always 0
    // by default).
    virtual int GetFieldReference(unsigned /*objectRef*/, const QXString<char>* /*name*/) const { return 0; }
    // Whether the machine has been stopped (read under its lock); the null machine never runs.
    virtual bool IsStopped() { return false; }
    // Stops the machine: every script object and loaded class goes (nothing by default).
    virtual void KillInterpreter() {}
    // Starts a stopped machine, bound to the runtime; false when its native-resource class did not load (the
    // machine runs either way). The null machine does nothing and answers false.
    virtual bool StartInterpreter(IRuntime* /*runtime*/) { return false; }

    // Installs the script machine (not owned; it outlives every call); null puts the null one back.
    static void install(ScriptObjects* machine);
    // The installed script machine, or the null one, which throws IException code 8192 from NewObj and
    // InvokeMethod and ignores UnregisterObjref.
    static ScriptObjects& installed();
    // Whether a script machine is installed (false while the null one answers).
    static bool isInstalled();
};
