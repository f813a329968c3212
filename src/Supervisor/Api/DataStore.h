// What the script bindings ask of a learner's curriculum data store: its three families of modules (knowledge
// base, transient, configuration), their values and whole modules, aliases, activity parameters and the
// store's own transactions. The values and modules handed out are the store's own: they stay valid while
// their entry exists, and the store tells the script machine (ScriptHandles::forget) when a value or module a
// script may hold leaves it (an erase, a wipe, a rollback, the store's end).
#pragma once

#include <atomic>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

namespace supapi {

class DataStore {
public:
    using String = QXString<char>;

    virtual ~DataStore();

    // Knowledge base: the getters create a missing module (empty) and key (null).
    virtual IVariant& getData(const String& module, const String& key) = 0;
    virtual CountedPointer<VDictionary> getData(const String& module) = 0;
    virtual void eraseData(const String& module, const String& key) = 0;
    virtual bool isDataNull(const String& module, const String& key) const = 0;
    virtual bool isDataNull(const String& module) const = 0;
    virtual void markDirty(const String& module) = 0;
    virtual void setOOBData(const String& module, const String& key, const IVariant& value, bool transient) = 0;
    // Transient data.
    virtual IVariant& getTransientData(const String& module, const String& key) = 0;
    virtual CountedPointer<VDictionary> getTransientData(const String& module) = 0;
    virtual void eraseTransientData(const String& module, const String& key) = 0;
    virtual bool isTransientDataNull(const String& module, const String& key) const = 0;
    virtual bool isTransientDataNull(const String& module) const = 0;
    // Configuration data; a missing module falls back to the transient module "Config" + module.
    virtual IVariant& getConfigData(const String& module, const String& key) = 0;
    virtual CountedPointer<VDictionary> getConfigData(const String& module) = 0;
    virtual IVariant& getConfigData_NP(const String& module, const String& key) = 0;
    virtual bool isConfigDataNull(const String& module, const String& key) const = 0;
    // Whole families.
    virtual void eraseAllData_XXX() = 0;
    virtual void eraseAllTransientData_XXX() = 0;
    virtual void eraseAllConfigData_XXX() = 0;
    // The store's transactions (nested; only the outermost pair acts).
    virtual void beginTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

    // The data location of an alias: false for an unknown alias.
    virtual bool aliasLocation(const String& alias, String& module, String& key) const = 0;
    // The value at an alias's location (a knowledge-base location's module is marked dirty); null for an
    // unknown alias.
    virtual IVariant* aliasData(const String& alias) = 0;
    // One step of an activity parameter: false for an unknown name; else the name it stands for (empty when
    // it names a value itself), its bag name and its key name.
    virtual bool activityParameter(const String& name, String& referredName, String& bagName,
                                   String& keyName) const = 0;

    // Scripts were handed values or modules of this store: from then on the store tells the script machine
    // of those that leave it.
    void markHeldByScripts() noexcept { m_heldByScripts.store(true, std::memory_order_release); }
    bool heldByScripts() const noexcept { return m_heldByScripts.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_heldByScripts{false};
};

} // namespace supapi
