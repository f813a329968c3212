/*
 * Holds named modules of keyed values in three maps and moves them between callers, scripts and
 * the server objects. Getters find a cell through moduleOf or walk, which create what is missing;
 * setters reach the cell the same way and store through replaceValue, so script handles into the
 * old contents are dropped first. Changed knowledge-base names collect in one of two sets,
 * depending on whether a transaction is open, and saveData sends the modules named in the set that
 * outlives a rollback. Public operations lock the store and then call one another, so the mutex
 * has to allow the same thread to lock it again.
 */
#include "Supervisor/Data/AGData.h"

#include "Interp/Api/ScriptHandles.h"
#include "NetClient/ICachedObject.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

constexpr const char* kAGDataCategory = "Supervisor";
constexpr const char* kAGDataClass = "AGData";
constexpr const char* kProxyInterface = "CachedObjectProxy";

// Where a key path leads through a level that holds no dictionary: a dictionary of the calling thread that is
// stored nowhere, emptied at each such step. Values reached there stay readable and writable until the
// thread's next walk, and writes have no lasting effect.
thread_local VDictionary t_scratch;

// "M.a.b" for the path forms of the log lines.
QXString<char> pathText(const QXString<char>& module, const AGData::KeyPath& keyPath) {
    QXString<char> text(module);
    for (const auto& key : keyPath)
        text += "." + key;
    return text;
}

// The location text of the failure lines of the path setters: module, "...", the last key.
QXString<char> failedPathText(const QXString<char>& module, const AGData::KeyPath& keyPath) {
    // An empty path does reach this from the transient path setter, and back() on an empty vector
    // is undefined, hence the check.
    return module + "..." + (keyPath.empty() ? QXString<char>() : keyPath.back());
}

// Runs the store step and turns whatever it throws into a log line, which is how the setters keep
// exceptions from their callers. The step includes the lookup of the cell, so a failing path walk
// ends here too.
template <class Store> void guardedSet(const char* function, const QXString<char>& where, Store&& store) {
    try {
        store();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, kAGDataCategory, kAGDataClass, function,
               "Caught " << e.toString() << " Setting " << where);
    } catch (...) {
        QX_LOG(AppLog::kCritical, kAGDataCategory, kAGDataClass, function, "Caught unknown exception! Setting " << where);
    }
}

} // namespace

AGData::AGData(unsigned int userId) : m_token(userId == 0 ? 0xFFFFFFFFu : userId, kBareUserToken) {}

// A token whose text equals kBareUserToken makes a bare-user store here as well, because
// isBareUser compares nothing but the text. That is how a clone of a bare-user store stays one.
AGData::AGData(const AuthToken& token) : m_token(token.user, token.token) {}

// The rollback comes first because it swaps the live modules for the snapshot ones; the handles
// dropped afterwards then belong to the modules the store really ends with.
AGData::~AGData() {
    abortTxnAtShutdown();
    if (heldByScripts()) {
        forgetFamily(m_knowledge);
        forgetFamily(m_transient);
        forgetFamily(m_config);
    }
    // Handles are looked up by address. With two base classes the DataStore part can lie at
    // another address than the AGData object, so the cast selects the pointer to forget.
    ScriptHandles::forget(static_cast<const supapi::DataStore*>(this));
}

// ---- what leaves the store

void AGData::forgetValue(const IVariant& value) const {
    // The handle of the cell goes first, then those of what it holds. Together with forgetContents
    // and forgetModule this recurses through nesting: for a dictionary holding an array of
    // dictionaries, each level is visited.
    ScriptHandles::forget(&value);
    forgetContents(value);
}

// Scalars hold nothing further, so for them this does nothing. Dictionaries continue in
// forgetModule, while arrays drop their own handle and then go item by item.
void AGData::forgetContents(const IVariant& value) const {
    if (value.type() == IVariant::kDictionary) {
        const CountedPointer<VDictionary> inner = value.toVDictionary();
        forgetModule(inner.get());
    } else if (value.type() == IVariant::kArray) {
        const IVariant::VArray& array = value.toVArray();
        ScriptHandles::forget(&array);
        for (const IVariant& item : array)
            forgetValue(item);
    }
}

// The cell keeps its address when it is assigned, so a handle to the cell itself stays usable and
// only handles into the old contents are dropped. Assigning a cell to itself skips that step,
// since its contents remain in the store.
void AGData::replaceValue(IVariant& cell, const IVariant& value) const {
    if (heldByScripts() && &cell != &value)
        forgetContents(cell);
    cell = value;
}

// Accepts null, so callers can pass the pointer of an empty slot. The walk over all values is
// skipped altogether while scripts hold nothing.
void AGData::forgetModule(const VDictionary* module) const {
    if (module == nullptr || !heldByScripts())
        return;
    ScriptHandles::forget(module);
    for (const auto& [key, value] : *module)
        forgetValue(value);
}

void AGData::forgetFamily(const ModuleMap& family) const {
    if (!heldByScripts())
        return;
    for (const auto& [name, module] : family)
        forgetModule(module.get());
}

// The depth is set to zero directly because rollbackStep does not touch it. With no transaction
// open the call changes nothing, so it can be repeated.
void AGData::abortTxnAtShutdown() {
    QX::MutexLock hold(m_mutex);
    if (m_txnDepth != 0) {
        m_txnDepth = 0;
        rollbackStep();
    }
}

AGData::ModuleMap AGData::copyModules(const ModuleMap& family, const char* familyTag) {
    ModuleMap copy;
    for (const auto& [name, dict] : family) {
        // A null slot is left out of the copy, so the result holds no null modules.
        if (!dict) {
            QX_LOG(AppLog::kWarning, kAGDataCategory, kAGDataClass, "copyModules",
                   "Crash averted! Not expecting cit->second.is_nil() for " << familyTag << ".");
            continue;
        }
        copy.emplace(name, CountedPointer<VDictionary>(new VDictionary(*dict)));
    }
    return copy;
}

// Copies the live modules as they stand, including uncommitted changes of an open transaction. The
// logging and save-disabled flags are not carried over; the clone starts with both off.
CountedPointer<AGData> AGData::Clone() const {
    QX::MutexLock hold(m_mutex);
    CountedPointer<AGData> clone(new AGData(m_token));
    clone->m_knowledge = copyModules(m_knowledge, "@K");
    clone->m_transient = copyModules(m_transient, "@T");
    clone->m_config = copyModules(m_config, "@C");
    // Going through AddAliases files each alias under its own name and drops null ones and those
    // without a location.
    clone->AddAliases(m_aliases);
    clone->m_parameters = m_parameters;
    return clone;
}

// ---- modules and key paths

CountedPointer<VDictionary> AGData::moduleOf(ModuleMap& family, const String& module) {
    // A missing module and a slot holding null are treated alike: both get a fresh empty
    // dictionary that stays in the map. Callers therefore never receive null, but even a read can
    // add a module. The caller must hold the lock.
    CountedPointer<VDictionary>& slot = family[module];
    if (!slot)
        slot = CountedPointer<VDictionary>(new VDictionary);
    return slot;
}

// Answers true for a missing module, a null slot, a missing key and a stored null value. It uses
// find throughout, so unlike the getters it adds nothing to the store.
bool AGData::isNull(const ModuleMap& family, const String& module, const String& key) {
    const auto m = family.find(module);
    if (m == family.end() || !m->second)
        return true;
    const auto v = m->second->find(key);
    return v == m->second->end() || v->second.isNull();
}

// Follows all keys but the last through nested dictionaries and returns the cell of the last key.
// For the path a, b, c the loop steps through a and b, and the return line looks up c.
IVariant& AGData::walk(ModuleMap& family, const String& module, const KeyPath& keyPath) {
    if (keyPath.empty())
        throw IException(IException::kCurriculumData, "AGData::getData: key vector was empty - unexpected!");
    QX::MutexLock hold(m_mutex);
    CountedPointer<VDictionary> moduleDict = moduleOf(family, module);
    VDictionary* current = moduleDict.get();
    for (size_t i = 0; i + 1 < keyPath.size(); ++i) {
        // The lookup creates a missing key as null, so even a read through a missing first level
        // leaves a null entry for that level in the stored module.
        IVariant& level = (*current)[keyPath[i]];
        if (level.type() == IVariant::kDictionary) {
            CountedPointer<VDictionary> inner;
            level.to(inner);
            if (!inner)
                throw IException(IException::kNotFound,
                                 "AGData::getData: VDictionary_var is null - unexpected!");
            current = inner.get(); // kept alive by the value that holds it
        } else {
            // Once in the scratch dictionary, the walk stays there: the next key is created as
            // null, is no dictionary either, and leads here again. For a, b, c with a number at a,
            // the result is the cell c of an otherwise empty scratch dictionary.
            t_scratch.clear();
            current = &t_scratch;
        }
    }
    return (*current)[keyPath.back()];
}

IVariant& AGData::getData(const String& module, const String& key) {
    QX::MutexLock hold(m_mutex);
    return (*moduleOf(m_knowledge, module))[key];
}

IVariant& AGData::getData(const String& module, const KeyPath& keyPath) {
    return walk(m_knowledge, module, keyPath);
}

CountedPointer<VDictionary> AGData::getData(const String& module) {
    QX::MutexLock hold(m_mutex);
    return moduleOf(m_knowledge, module);
}

// The module is marked changed before the value is stored, so a store that fails halfway can cause
// a needless save but never a missed one.
void AGData::setData(const String& module, const String& key, const IVariant& value) {
    QX::MutexLock hold(m_mutex);
    if (m_logSets)
        QX_LOG(AppLog::kDebug, kAGDataCategory, kAGDataClass, "setData", "Setting " << module << "." << key << "@K");
    guardedSet("setData", module + "." + key + "@K", [&] {
        markDirty(module);
        replaceValue(getData(module, key), value);
    });
}

void AGData::setData(const String& module, const KeyPath& keyPath, const IVariant& value) {
    // Returns quietly for an empty path, which would otherwise make walk throw and produce an
    // error line.
    if (module.empty() || keyPath.empty())
        return;
    QX::MutexLock hold(m_mutex);
    if (m_logSets)
        QX_LOG(AppLog::kDebug, kAGDataCategory, kAGDataClass, "setData", "Setting " << pathText(module, keyPath) << "@K");
    guardedSet("setData", failedPathText(module, keyPath) + "@K", [&] {
        markDirty(module);
        replaceValue(getData(module, keyPath), value);
    });
}

void AGData::eraseData(const String& module, const String& key) {
    QX::MutexLock hold(m_mutex);
    const auto m = m_knowledge.find(module);
    if (m == m_knowledge.end() || !m->second)
        return;
    const auto v = m->second->find(key);
    if (v == m->second->end())
        return;
    // Handles must go while the entry still exists, since erasing it destroys the value whose
    // address identifies them.
    if (heldByScripts())
        forgetValue(v->second);
    m->second->erase(v);
    // Reached only when an entry was really removed; erasing a missing key does not cause a save.
    markDirty(module);
}

bool AGData::isDataNull(const String& module, const String& key) const {
    QX::MutexLock hold(m_mutex);
    return isNull(m_knowledge, module, key);
}

// Tests only whether the name is present: a module with an empty dictionary counts as not null
// here, although each of its keys does in the two-argument form.
bool AGData::isDataNull(const String& module) const {
    QX::MutexLock hold(m_mutex);
    return m_knowledge.find(module) == m_knowledge.end();
}

// Names changed inside a transaction are kept apart, so that a rollback can discard them without
// losing those that were waiting for a save before it began. A commit merges the two sets.
void AGData::markDirty(const String& module) {
    QX::MutexLock hold(m_mutex);
    if (m_txnDepth != 0)
        m_txnDirty.insert(module);
    else
        m_dirty.insert(module);
}

void AGData::setOOBData(const String& module, const String& key, const IVariant& value, bool transient) {
    if (module.empty() || key.empty())
        return;
    QX::MutexLock hold(m_mutex);
    if (transient)
        setTransientData(module, key, value);
    else
        setData(module, key, value);
    // With a transaction open, the value also goes into the snapshot, which is what a rollback
    // restores. Setting k in M to 5 writes the live M and the snapshot M; after the rollback the
    // live M is the snapshot one, and k is still 5.
    if (m_txnDepth == 0)
        return;
    (*moduleOf(transient ? m_transientSnapshot : m_knowledgeSnapshot, module))[key] = value;
    // setData put the name in the transaction's set, which a rollback clears, so it is entered
    // directly in the lasting set too.
    if (!transient)
        m_dirty.insert(module);
}

// ---- transient data

IVariant& AGData::getTransientData(const String& module, const String& key) {
    QX::MutexLock hold(m_mutex);
    return (*moduleOf(m_transient, module))[key];
}

IVariant& AGData::getTransientData(const String& module, const KeyPath& keyPath) {
    return walk(m_transient, module, keyPath);
}

CountedPointer<VDictionary> AGData::getTransientData(const String& module) {
    QX::MutexLock hold(m_mutex);
    return moduleOf(m_transient, module);
}

void AGData::setTransientData(const String& module, const String& key, const IVariant& value) {
    QX::MutexLock hold(m_mutex);
    // Sets in the module "Status" are left out of the log; the path form below has no such
    // exception.
    if (m_logSets && module != "Status")
        QX_LOG(AppLog::kDebug, kAGDataCategory, kAGDataClass, "setTransientData",
               "Setting " << module << "." << key << "@T");
    guardedSet("setTransientData", module + "." + key + "@T",
               [&] { replaceValue(getTransientData(module, key), value); });
}

void AGData::setTransientData(const String& module, const KeyPath& keyPath, const IVariant& value) {
    QX::MutexLock hold(m_mutex);
    if (m_logSets)
        QX_LOG(AppLog::kDebug, kAGDataCategory, kAGDataClass, "setTransientData",
               "Setting " << pathText(module, keyPath) << "@T");
    // An empty path is not filtered out beforehand as in setData: walk throws, and the guard logs
    // the failure.
    guardedSet("setTransientData", failedPathText(module, keyPath) + "@T",
               [&] { replaceValue(getTransientData(module, keyPath), value); });
}

void AGData::eraseTransientData(const String& module, const String& key) {
    QX::MutexLock hold(m_mutex);
    const auto m = m_transient.find(module);
    if (m == m_transient.end() || !m->second)
        return;
    const auto v = m->second->find(key);
    if (v == m->second->end())
        return;
    if (heldByScripts())
        forgetValue(v->second);
    m->second->erase(v);
}

bool AGData::isTransientDataNull(const String& module, const String& key) const {
    QX::MutexLock hold(m_mutex);
    return isNull(m_transient, module, key);
}

bool AGData::isTransientDataNull(const String& module) const {
    QX::MutexLock hold(m_mutex);
    return m_transient.find(module) == m_transient.end();
}

// ---- configuration data

IVariant& AGData::getConfigData(const String& module, const String& key) {
    QX::MutexLock hold(m_mutex);
    const auto m = m_config.find(module);
    // A key that is present with a null value is returned as it is; only a missing key or module
    // leads to the fallback.
    if (m != m_config.end() && m->second) {
        const auto v = m->second->find(key);
        if (v != m->second->end())
            return v->second;
    }
    // The two names are joined without a separator: module "Ab" and key "Cd" become the key
    // "AbCd". The fallback cell is created as null when it is missing.
    return getTransientData("Config", module + key);
}

CountedPointer<VDictionary> AGData::getConfigData(const String& module) {
    QX::MutexLock hold(m_mutex);
    const auto m = m_config.find(module);
    if (m != m_config.end() && m->second)
        return m->second;
    // For module "Ab" this is the transient module "ConfigAb", not an entry of "Config" as in the
    // form with a key.
    return getTransientData("Config" + module);
}

IVariant& AGData::getConfigData_NP(const String& module, const String& key) {
    QX::MutexLock hold(m_mutex);
    return (*moduleOf(m_config, module))[key];
}

bool AGData::isConfigDataNull(const String& module, const String& key) const {
    QX::MutexLock hold(m_mutex);
    // Looks at the configuration modules alone, so it can answer true for a value that
    // getConfigData finds through its transient fallback.
    return isNull(m_config, module, key);
}

// ---- whole families

void AGData::eraseAllData_XXX() {
    {
        // The inner block releases this lock before the save below. The module names stay in the
        // map, so the save has an empty dictionary to send for each of them.
        QX::MutexLock hold(m_mutex);
        for (auto& [name, dict] : m_knowledge) {
            markDirty(name);
            forgetModule(dict.get());
            // A new dictionary replaces the old one instead of clearing it, so whoever still holds
            // a pointer to the old module keeps its contents, detached from the store.
            dict = CountedPointer<VDictionary>(new VDictionary);
        }
    }
    // Inside a transaction the names went to the transaction's set, so this save does not send
    // them; they become due for saving once the outermost commit merges them.
    saveIfSaveable("eraseAllData_XXX");
}

void AGData::eraseAllTransientData_XXX() {
    QX::MutexLock hold(m_mutex);
    forgetFamily(m_transient);
    m_transient.clear();
}

void AGData::eraseAllConfigData_XXX() {
    QX::MutexLock hold(m_mutex);
    forgetFamily(m_config);
    m_config.clear();
}

// ---- loading and saving

void AGData::loadData(unsigned int userId) {
    if (isBareUser())
        throw IException(IException::kCurriculumData,
                         "AGData::loadData: a store made from a bare user id has no server objects");
    QX::MutexLock hold(m_mutex);
    const struct {
        const char* object;
        ModuleMap& family;
    } sources[] = {{"AGData", m_knowledge}, {"ConfigData", m_config}};
    for (const auto& source : sources) {
        CountedPointer<ICachedObject> proxy =
            ICachedObject::create(m_token, source.object, kProxyInterface);
        CountedPointer<VDictionary> object = proxy->load(userId, false);
        // A missing server object leaves its family as it was. Modules already in the store are
        // replaced only where the object has the same name, and none is marked changed.
        if (!object)
            continue;
        for (const auto& [name, value] : *object) {
            if (name.empty())
                continue;
            // A value that is no dictionary becomes an empty module, and a null dictionary is
            // replaced just below, so loading never leaves a null slot.
            source.family[name] = value.type() == IVariant::kDictionary
                                      ? value.toVDictionary()
                                      : CountedPointer<VDictionary>(new VDictionary);
            if (!source.family[name])
                source.family[name] = CountedPointer<VDictionary>(new VDictionary);
        }
    }
}

void AGData::saveData(unsigned int userId, bool uploadNow) {
    // This test comes before the bare-user check, so a bare-user store with saving disabled
    // returns without an exception.
    if (m_saveDisabled)
        return;
    if (isBareUser())
        throw IException(IException::kCurriculumData,
                         "AGData::saveData: a store made from a bare user id has no server objects");
    // Copies are gathered under the lock, so that the sending below can work on them without
    // taking it.
    std::vector<std::pair<String, CountedPointer<VDictionary>>> modules;
    {
        QX::MutexLock hold(m_mutex);
        for (const String& name : m_dirty) {
            if (name.empty()) {
                QX_LOG(AppLog::kError, kAGDataCategory, kAGDataClass, "saveData",
                       "Unexpected empty module name for AGData cache entry " << name);
                continue;
            }
            const CountedPointer<VDictionary>& dict = m_knowledge[name];
            if (!dict) {
                QX_LOG(AppLog::kError, kAGDataCategory, kAGDataClass, "saveData",
                       "Unexpected NULL pointer for AGData cache entry " << name);
                continue;
            }
            modules.emplace_back(name, CountedPointer<VDictionary>(new VDictionary(*dict)));
        }
        // Cleared before sending, not after: a module changed by another thread during the sending
        // is entered anew and goes out with the next save.
        m_dirty.clear();
    }
    try {
        CountedPointer<ICachedObject> proxy =
            ICachedObject::create(m_token, "AGData", kProxyInterface);
        for (const auto& [name, dict] : modules)
            proxy->save(userId, name, IVariant(dict));
        proxy->commit(uploadNow);
    } catch (...) {
        // Nothing was saved for sure: the modules stay changed, so that the next save sends them.
        QX::MutexLock hold(m_mutex);
        // Only names that were collected return to the set; the empty and null entries skipped
        // above are dropped from it.
        for (const auto& module : modules)
            m_dirty.insert(module.first);
        throw;
    }
}

// A failed save is only logged, since saveData has put the names back and a later save can send
// them. The bare-user check avoids the exception saveData would throw.
void AGData::saveIfSaveable(const char* function) {
    if (isBareUser())
        return;
    try {
        saveData(m_token.user, false);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, kAGDataCategory, kAGDataClass, function, "Caught " << e.toString() << " while saving");
    }
}

// ---- aliases and parameters

void AGData::AddAlias(const String& name, const CountedPointer<IDataLocation>& location) {
    AddAlias(CountedPointer<IAlias>(new IAlias(name, location)));
}

void AGData::AddAlias(const CountedPointer<IAlias>& alias) {
    if (!alias) {
        QX_LOG(AppLog::kWarning, kAGDataCategory, kAGDataClass, "AddAlias", "alias is nil!");
        return;
    }
    if (!alias->location()) {
        QX_LOG(AppLog::kWarning, kAGDataCategory, kAGDataClass, "AddAlias", "Crash averted! dataLoc.is_nil()!");
        return;
    }
    QX::MutexLock hold(m_mutex);
    // An alias already stored under the same name is replaced.
    m_aliases[alias->name()] = alias;
}

void AGData::AddAliases(const AliasMap& aliases) {
    QX::MutexLock hold(m_mutex);
    for (const auto& [key, alias] : aliases) {
        // The alias is filed under its own name and not under the map key. One named "y" passed
        // with the key "x" is found by GetAlias as "y" only.
        if (alias && key != alias->name())
            QX_LOG(AppLog::kWarning, kAGDataCategory, kAGDataClass, "AddAliases",
                   "Aliases not consistent! " << key << " != " << alias->name()
                                              << ", which will cause a IDataLocation failure!");
        AddAlias(alias);
    }
}

bool AGData::RemoveAlias(const String& name) {
    QX::MutexLock hold(m_mutex);
    return m_aliases.erase(name) != 0;
}

CountedPointer<IDataLocation> AGData::GetAlias(const String& name) const {
    QX::MutexLock hold(m_mutex);
    const auto it = m_aliases.find(name);
    if (it == m_aliases.end())
        return nullptr;
    if (!it->second) {
        QX_LOG(AppLog::kWarning, kAGDataCategory, kAGDataClass, "GetAlias", "Crash averted! it->second.is_nil()!");
        return nullptr;
    }
    return it->second->location();
}

// The output strings are written only on success and keep their old contents when the alias is
// unknown.
bool AGData::aliasLocation(const String& alias, String& module, String& key) const {
    const CountedPointer<IDataLocation> location = GetAlias(alias);
    if (!location)
        return false;
    module = location->module();
    key = location->key();
    return true;
}

IVariant* AGData::aliasData(const String& alias) {
    const CountedPointer<IDataLocation> location = GetAlias(alias);
    if (!location)
        return nullptr;
    QX::MutexLock hold(m_mutex);
    // The lock is taken before the lookup and held through the comparison, so the address is
    // checked against the scratch dictionary that the lookup itself may have used.
    IVariant& value = location->GetData(*this);
    // A dotted key through a level that holds no dictionary ends in the thread's scratch dictionary, stored
    // nowhere and emptied by the next walk: no value of the store to hand out.
    for (const auto& scratch : t_scratch)
        if (&scratch.second == &value)
            return nullptr;
    // The caller receives a writable pointer and the store cannot see later writes through it, so
    // the module counts as changed from the moment the pointer is handed out.
    if (location->kind() == IDataLocation::kKnowledgeBase)
        markDirty(location->module());
    return &value;
}

bool AGData::activityParameter(const String& name, String& referredName, String& bagName,
                               String& keyName) const {
    QX::MutexLock hold(m_mutex);
    const auto it = m_parameters.find(name);
    if (it == m_parameters.end() || !it->second)
        return false;
    referredName = it->second->referenceName();
    bagName = it->second->getBagName();
    keyName = it->second->getKeyName();
    return true;
}

void AGData::AddActivityParameters(const ParameterMap& parameters) {
    QX::MutexLock hold(m_mutex);
    for (const auto& [name, parameter] : parameters) {
        // A parameter that refers to another is resolved once, here: the stored entry is the
        // referenced parameter itself, shared between both names. The target must already be
        // stored, from an earlier call or from an earlier position in this map, or the entry is
        // skipped with a warning.
        if (parameter && !parameter->referenceName().empty()) {
            const auto found = m_parameters.find(parameter->referenceName());
            if (found == m_parameters.end() || !found->second) {
                QX_LOG(AppLog::kWarning, kAGDataCategory, kAGDataClass, "AddActivityParameters",
                       "found.is_nil! Unexpected!");
                continue;
            }
            m_parameters[name] = CountedPointer<IActivityParameter>(found->second);
        } else {
            m_parameters[name] = parameter;
        }
    }
}

CountedPointer<IActivityParameter> AGData::GetActivityParameter(const String& name) const {
    QX::MutexLock hold(m_mutex);
    const auto it = m_parameters.find(name);
    if (it != m_parameters.end() && it->second)
        return it->second;
    QX_LOG(AppLog::kNote, kAGDataCategory, kAGDataClass, "GetActivityParameter",
           "Could not find parameter with alias of " << name);
    // A failed lookup lists every stored parameter. The list is logged as debug output, but as an
    // error as soon as one entry is null.
    bool broken = false;
    StringStream dump;
    dump << "The AGData contains:";
    for (const auto& [entry, parameter] : m_parameters) {
        dump << "\n\t" << entry;
        if (parameter) {
            dump << " = " << parameter->getBagName() << "(" << parameter->getKeyName() << ")";
        } else {
            dump << " = NULL (Error!!!)";
            broken = true;
        }
    }
    QX_LOG(broken ? AppLog::kError : AppLog::kDebug, kAGDataCategory, kAGDataClass, "GetActivityParameter", dump.str());
    return nullptr;
}

void AGData::clearActivitySpecificData() {
    eraseTransientData("Scenes", "Options");
}

// ---- transactions

void AGData::beginTransaction() {
    QX::MutexLock hold(m_mutex);
    // Only the outermost begin saves and takes snapshots; nested ones just raise the depth. Two
    // begins give depth 2, and it takes two closing calls to end the transaction.
    if (m_txnDepth++ != 0)
        return;
    // Saving first sends the changes that were pending before the transaction. Configuration
    // modules get no snapshot, so a rollback does not restore them.
    saveIfSaveable("beginTransaction");
    m_knowledgeSnapshot = copyModules(m_knowledge, "@K");
    m_transientSnapshot = copyModules(m_transient, "@T");
}

void AGData::commitTransaction() {
    QX::MutexLock hold(m_mutex);
    // A call without an open transaction is ignored, and an inner commit only lowers the depth.
    if (m_txnDepth == 0 || --m_txnDepth != 0)
        return;
    // From here on the modules changed in the transaction are due for the next saveData;
    // committing does not save by itself.
    m_dirty.insert(m_txnDirty.begin(), m_txnDirty.end());
    m_txnDirty.clear();
    m_knowledgeSnapshot.clear();
    m_transientSnapshot.clear();
}

void AGData::rollbackTransaction() {
    QX::MutexLock hold(m_mutex);
    // An inner rollback undoes nothing by itself, as the outermost closing call decides. After
    // begin, begin, a write and a rollback the depth is 1, and a commit then keeps the write.
    if (m_txnDepth == 0 || --m_txnDepth != 0)
        return;
    rollbackStep();
}

// Expects the lock to be held and the depth already at zero, as both callers arrange. The snapshot
// dictionaries themselves become the live ones without a copy, so a module pointer handed out
// earlier refers to a dictionary the store no longer uses.
void AGData::rollbackStep() {
    const struct {
        ModuleMap& live;
        ModuleMap& snapshot;
        const char* tag;
    } families[] = {{m_knowledge, m_knowledgeSnapshot, "@K"}, {m_transient, m_transientSnapshot, "@T"}};
    for (const auto& family : families) {
        // Handles are dropped while the live modules still exist. Clearing the family afterwards
        // also removes modules that were created during the transaction.
        forgetFamily(family.live);
        family.live.clear();
        for (auto& [name, dict] : family.snapshot) {
            if (!dict) {
                QX_LOG(AppLog::kWarning, kAGDataCategory, kAGDataClass, "rollbackTransaction",
                       "Crash averted! Not expecting cit->second.is_nil() for " << family.tag << ".");
                continue;
            }
            family.live.emplace(name, dict);
        }
        family.snapshot.clear();
    }
    // The lasting set is left alone: it holds names whose save is still due and those entered by
    // setOOBData.
    m_txnDirty.clear();
}

// ---- state for tests and tools

std::set<AGData::String> AGData::dirtyModules() const {
    QX::MutexLock hold(m_mutex);
    return m_dirty;
}

std::set<AGData::String> AGData::txnDirtyModules() const {
    QX::MutexLock hold(m_mutex);
    return m_txnDirty;
}

int32_t AGData::transactionDepth() const {
    QX::MutexLock hold(m_mutex);
    return m_txnDepth;
}

std::vector<AGData::String> AGData::moduleNames(IDataLocation::DataLocation family) const {
    QX::MutexLock hold(m_mutex);
    // Any family other than the knowledge base and transient data selects the configuration
    // modules.
    const ModuleMap& map = family == IDataLocation::kKnowledgeBase ? m_knowledge
                           : family == IDataLocation::kTransient   ? m_transient
                                                                   : m_config;
    std::vector<String> names;
    for (const auto& entry : map)
        names.push_back(entry.first);
    return names;
}
