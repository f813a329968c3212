/*
 * Turns script arguments into engine objects and engine objects into handles for the curriculum
 * natives. On the way in, a user id becomes a supervisor and a resource handle becomes a data
 * store or variant, with null for what is refused or not found. On the way out, stores, modules
 * and values are registered in the bridge's m_resources under a kind tag, and the same tag is
 * needed to get the pointer back.
 */
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Native/SuperNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace supernatives {

std::shared_ptr<supapi::SupervisorCalls> supervisorFor(const NativeCall& call, const char* function) {
    const int32_t uid = call.i(0);
    if (uid == -1)
        throw IException(IException::kCurriculumData, "Cannot start a supervisor using oid of -1.");
    // A script acts on the logged-in learner's curriculum only: another learner's engine is never made here.
    int32_t loggedIn = -1;
    // A failed lookup is logged and leaves loggedIn at -1. As -1 was rejected above, no id can
    // then match, so the request is refused rather than let through.
    try {
        loggedIn = supapi::SupervisorCalls::loggedInOid();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Interpreter", "NativeInterface", function, "Caught " << e.toString());
    }
    if (uid != loggedIn) {
        QX_LOG(AppLog::kWarning, "RT", "NativeInterface", function,
               "Refused: user id " << uid << " is not the logged-in learner's (" << loggedIn << ")");
        return nullptr;
    }
    // Reached only when the id equals the logged-in one.
    return supapi::SupervisorCalls::forUser(uint32_t(uid));
}

supapi::DataStore* storeAt(const NativeCall& call, uint32_t slot) {
    // The static_cast relies on the kDataStore tag, under which storeHandle registers nothing but
    // DataStore pointers.
    return static_cast<supapi::DataStore*>(
        call.bridge().m_resources.getPointer<ScriptHandles::kDataStore>(call.i(slot)));
}

supapi::DataStore* receiverStore(const NativeCall& call) {
    static const QXString<char>* const resourceName = UniqueString::Get("m_resource");
    const uint32_t receiver = call.raw(0);
    // A null receiver gives a null store instead of a failed call, so callers must test the
    // result.
    if (receiver == 0)
        return nullptr;
    return static_cast<supapi::DataStore*>(call.bridge().m_resources.getPointer<ScriptHandles::kDataStore>(
        int32_t(call.field(receiver, resourceName))));
}

int32_t storeHandle(const NativeCall& call, supapi::DataStore* store) {
    if (store == nullptr)
        return 0;
    // Marked before the handle exists, so the store already knows that scripts hold it when one
    // can use it.
    store->markHeldByScripts();
    return call.bridge().m_resources.getHandle(store, ScriptHandles::kDataStore);
}

int32_t moduleHandle(const NativeCall& call, supapi::DataStore& store, const VDictionary* module) {
    store.markHeldByScripts();
    return call.bridge().m_resources.getHandle(module, ScriptHandles::kDictionary);
}

// The address of value is what gets registered, so it must be the store's own object and not a
// local copy. With a module, the module's handle becomes the owner; without one the owner is 0.
int32_t valueHandle(const NativeCall& call, supapi::DataStore& store, const IVariant& value,
                    const VDictionary* module) {
    store.markHeldByScripts();
    const int32_t owner = module != nullptr ? moduleHandle(call, store, module) : 0;
    return call.bridge().m_resources.getHandle(&value, ScriptHandles::kVariant, owner);
}

IVariant* wrappedVariant(const NativeCall& call, uint32_t slot) {
    static const QXString<char>* const variantClass = UniqueString::Get("com.orrindal.Variant");
    static const QXString<char>* const resourceName = UniqueString::Get("m_resource");
    // The last argument lets a null object through as 0; an object of another class is not
    // accepted.
    const uint32_t wrapper = call.object(slot, variantClass, true);
    if (wrapper == 0)
        return nullptr;
    const int32_t handle = int32_t(call.bridge().getField(call.machine().m_handles[wrapper], resourceName));
    return static_cast<IVariant*>(call.bridge().m_resources.getPointer<ScriptHandles::kVariant>(handle));
}

int32_t newScriptVariant(const NativeCall& call, const IVariant& value) {
    // The heap copy is independent of value, and ownership passes to the script with the handle.
    auto* made = new IVariant(value);
    return call.bridge().m_resources.getScriptOwnedHandle(made, ScriptHandles::kVariant);
}

int32_t newStringArray(const NativeCall& call, const std::list<QXString<char>>& texts) {
    Interpreter& machine = call.machine();
    const int array = machine.NewArray(uint32_t(texts.size()), machine.m_loader.m_stringName);
    // Zero and negative results both mean that no array was made.
    if (array <= 0)
        call.fail("a String array cannot be made");
    uint32_t index = 0;
    for (const QXString<char>& text : texts) {
        const int string = machine.NewString(text);
        // Making the String may move the handle table.
        machine.m_handles[array].m_object->m_data[index++] = uint32_t(string);
    }
    return array;
}

// Does nothing without a runtime or desktop scene, and nothing here turns the input on again.
void disableDesktopInput(const NativeCall& call) {
    IRuntime* runtime = call.bridge().m_runtime;
    if (runtime == nullptr)
        return;
    if (ISceneGraph* desktop = runtime->GetDesktopScene())
        desktop->SetInputEnabled(false);
}

} // namespace supernatives
