// com.orrindal.Data: the learner's curriculum data store. Static-form natives take the store's handle first,
// receiver-form ones read it from the Data object's "m_resource"; both do nothing and answer their empty value
// when it names no live store. Values and modules are handed out as the store's own objects (SuperNatives.h).
#include <set>

#include "Interp/Native/SuperNatives.h"
#include "Utils/Log/AppLog.h"

namespace supernatives {

namespace {

using String = QXString<char>;

// The bag name's extension: the text after the last "." of its last "/"-separated component, "" without one.
String bagExtension(const String& bagName) {
    // Cutting down to the last component first keeps a dot in a folder name from counting: "a.b/c"
    // has the component "c" and gives "", while "a.b/c.dat" gives "dat". A name that ends in a dot
    // also gives "", so callers cannot tell it from a name without one.
    const size_t slash = bagName.rfind('/');
    const String component = slash == String::npos ? bagName : String(bagName.substr(slash + 1));
    const size_t dot = component.rfind('.');
    return dot == String::npos ? String() : String(component.substr(dot + 1));
}

// Reports each of the three ways Data_getParameter can fail. It writes an information line and
// does not fail the call: the caller still has to push its null result itself.
void dataParameterMissing(const String& text) {
    QX_LOG(AppLog::kInfo, "Supervisor", "NativeInterface", "Data_getParameter", text);
}

} // namespace

#define NATIVE(name) SUPER_NATIVE(name)
// Declares both call and store in the scope of the native, and expands to two statements, so it
// has to stand at the top of a body and not as the unbraced branch of an if. The handle takes slot
// 0, which is why the script's own arguments start at slot 1.
#define STORE NativeCall call(bridge, sp, handles); supapi::DataStore* store = storeAt(call, 0)

NATIVE(Data_getVariant) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    if (store == nullptr)
        return call.pushInt(0);
    // The section is held by a counted pointer while the value is looked up and its handle made,
    // because valueHandle is given both: the value and the module that contains it.
    const CountedPointer<VDictionary> section = store->getData(module);
    IVariant& value = store->getData(module, key);
    // The script may change the value through its handle: the module is saved with the next save.
    store->markDirty(module);
    return call.pushInt(valueHandle(call, *store, value, section.get()));
}

// Works as Data_getVariant does, but on the transient modules, and without markDirty: handing out
// a transient value does not put its module among those to be saved.
NATIVE(Data_getTransientVariant) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    if (store == nullptr)
        return call.pushInt(0);
    const CountedPointer<VDictionary> section = store->getTransientData(module);
    IVariant& value = store->getTransientData(module, key);
    return call.pushInt(valueHandle(call, *store, value, section.get()));
}

NATIVE(Data_getConfigVariant) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    // A null configuration value is answered with 0 before getConfigData is reached. The store is
    // tested first, so a dead handle never gets as far as the lookup.
    if (store == nullptr || store->isConfigDataNull(module, key))
        return call.pushInt(0);
    const CountedPointer<VDictionary> section = store->getConfigData(module);
    IVariant& value = store->getConfigData(module, key);
    return call.pushInt(valueHandle(call, *store, value, section.get()));
}

// Unlike Data_getConfigVariant, this one does not ask isConfigDataNull, so a null value is
// answered with a handle and not with 0. The value is also fetched before its section, the reverse
// of the order in the other natives, and the two lines must not be swapped.
NATIVE(Data_getConfigVariant_NP) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    if (store == nullptr)
        return call.pushInt(0);
    IVariant& value = store->getConfigData_NP(module, key);
    // The module exists among the configuration modules now, so this is the one that holds the value.
    const CountedPointer<VDictionary> section = store->getConfigData(module);
    return call.pushInt(valueHandle(call, *store, value, section.get()));
}

NATIVE(Data_getAliasVariant) {
    STORE;
    const String alias = systemnatives::readString(call, 1);
    if (store == nullptr)
        return call.pushInt(0);
    // The alias lookup answers with a pointer, where the lookups by module and key answer with a
    // reference: null means the alias leads to no value, which is logged and answered with 0.
    IVariant* value = store->aliasData(alias);
    if (value == nullptr) {
        QX_LOG(AppLog::kInfo, "Supervisor", "NativeInterface", "Data_getAliasVariant",
               "Could not get Alias data for " << alias);
        return call.pushInt(0);
    }
    // The lookup yields the value alone, without the module it lies in, so no section is passed
    // along.
    return call.pushInt(valueHandle(call, *store, *value, nullptr));
}

// Resolves an activity parameter to a two-element string array: the extension of its bag's name,
// then its key. If "a" stands for "b", and "b" has the bag "x/y.dat" and the key "k", the loop
// runs once and the result is {"dat", "k"}. A name that cannot be resolved gives null.
NATIVE(Data_getParameter) {
    STORE;
    const String name = systemnatives::readString(call, 1);
    if (store == nullptr)
        return call.pushNull();
    String referred, bag, key;
    if (!store->activityParameter(name, referred, bag, key)) {
        dataParameterMissing("Could not get ActivityParameter for " + name);
        return call.pushNull();
    }
    // A chain of parameters standing for others ends where a name comes round again or after a bounded
    // number of steps.
    std::set<String> visited{name};
    // The loop ends when a lookup leaves referred empty, so it relies on activityParameter setting
    // that string on each success. The name is copied to next because referred is also an output
    // of the following lookup.
    for (int steps = 0; !referred.empty(); ++steps) {
        const String next = referred;
        // With "a" standing for "b" and "b" for "a", "b" is inserted, then "a" is found already
        // present and the call answers null. At most kMaxParameterSteps referred names are
        // followed, since steps counts from 0.
        if (!visited.insert(next).second || steps >= kMaxParameterSteps) {
            dataParameterMissing("Could not get ActivityParameter for alias *" + next);
            return call.pushNull();
        }
        if (!store->activityParameter(next, referred, bag, key)) {
            dataParameterMissing("Could not get ActivityParameter for alias *" + next);
            return call.pushNull();
        }
    }
    // Both bag and key come from the last lookup, that is from the end of the chain, whatever the
    // earlier names had filled in.
    return call.pushReference(newStringArray(call, {bagExtension(bag), key}));
}

NATIVE(Data_getSection) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    if (store == nullptr)
        return call.pushInt(0);
    const CountedPointer<VDictionary> section = store->getData(module);
    // The script gets the whole module and may change it through the handle, so it is marked for
    // saving even if the script goes on to read from it and nothing more.
    store->markDirty(module);
    return call.pushInt(moduleHandle(call, *store, section.get()));
}

NATIVE(Data_getTransientSection) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    if (store == nullptr)
        return call.pushInt(0);
    const CountedPointer<VDictionary> section = store->getTransientData(module);
    return call.pushInt(moduleHandle(call, *store, section.get()));
}

NATIVE(Data_getConfigSection) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    if (store == nullptr)
        return call.pushInt(0);
    // No null test comes first here, in contrast to Data_getConfigVariant: whatever getConfigData
    // answers is passed to moduleHandle.
    const CountedPointer<VDictionary> section = store->getConfigData(module);
    return call.pushInt(moduleHandle(call, *store, section.get()));
}

NATIVE(Data_eraseData) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    if (store != nullptr)
        store->eraseData(module, key);
    return call.none();
}

NATIVE(Data_eraseTransientData) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    if (store != nullptr)
        store->eraseTransientData(module, key);
    return call.none();
}

// A null key asks about the whole module, and a key that is not null, even an empty one, asks
// about that one value. A dead store answers false, so false alone does not prove that the data
// exists.
NATIVE(Data_isDataNull) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    bool nullKey = false;
    const String key = call.stringOrNull(2, nullKey);
    if (store == nullptr)
        return call.pushBool(false);
    return call.pushBool(nullKey ? store->isDataNull(module) : store->isDataNull(module, key));
}

NATIVE(Data_isTransientDataNull) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    bool nullKey = false;
    const String key = call.stringOrNull(2, nullKey);
    if (store == nullptr)
        return call.pushBool(false);
    return call.pushBool(nullKey ? store->isTransientDataNull(module) : store->isTransientDataNull(module, key));
}

NATIVE(Data_isConfigDataNull) {
    STORE;
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    return call.pushBool(store != nullptr && store->isConfigDataNull(module, key));
}

NATIVE(Data_getSectionForAlias) {
    NativeCall call(bridge, sp, handles);
    supapi::DataStore* store = receiverStore(call);
    const String alias = systemnatives::readString(call, 1);
    String module, key;
    // The key is needed for the lookup but is dropped from the answer. An alias that is not found
    // gives an empty string here, while Data_getAliasInformation gives null for the same alias.
    if (store == nullptr || !store->aliasLocation(alias, module, key))
        return call.pushString(String());
    return call.pushString(module);
}

NATIVE(Data_getAliasInformation) {
    NativeCall call(bridge, sp, handles);
    supapi::DataStore* store = receiverStore(call);
    const String alias = systemnatives::readString(call, 1);
    String module, key;
    if (store == nullptr || !store->aliasLocation(alias, module, key))
        return call.pushNull();
    return call.pushReference(newStringArray(call, {module, key}));
}

NATIVE(Data_eraseAllData_XXX) {
    NativeCall call(bridge, sp, handles);
    if (supapi::DataStore* store = receiverStore(call))
        store->eraseAllData_XXX();
    return call.none();
}

NATIVE(Data_eraseAllTransientData_XXX) {
    NativeCall call(bridge, sp, handles);
    if (supapi::DataStore* store = receiverStore(call))
        store->eraseAllTransientData_XXX();
    return call.none();
}

NATIVE(Data_eraseAllConfigData_XXX) {
    NativeCall call(bridge, sp, handles);
    if (supapi::DataStore* store = receiverStore(call))
        store->eraseAllConfigData_XXX();
    return call.none();
}

// This native and the two after it keep no state of their own: each passes its request straight to
// the store, so pairing a begin with a commit or a rollback is up to the script.
NATIVE(Data_beginTransaction) {
    STORE;
    if (store != nullptr)
        store->beginTransaction();
    return call.none();
}

NATIVE(Data_rollbackTransaction) {
    STORE;
    if (store != nullptr)
        store->rollbackTransaction();
    return call.none();
}

NATIVE(Data_commitTransaction) {
    STORE;
    if (store != nullptr)
        store->commitTransaction();
    return call.none();
}

NATIVE(Data_setOOBData) {
    NativeCall call(bridge, sp, handles);
    supapi::DataStore* store = receiverStore(call);
    const String module = systemnatives::readString(call, 1);
    const String key = systemnatives::readString(call, 2);
    // A wrapper that yields no variant does not cancel the call: a default-constructed IVariant is
    // stored under the key in its place.
    const IVariant* wrapped = wrappedVariant(call, 3);
    // A copy: the wrapped variant may itself be a value of the store.
    const IVariant value = wrapped != nullptr ? *wrapped : IVariant();
    const bool transient = call.b(4);
    if (store != nullptr)
        store->setOOBData(module, key, value, transient);
    return call.none();
}

#undef STORE
#undef NATIVE

} // namespace supernatives
