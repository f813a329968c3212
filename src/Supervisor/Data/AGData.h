// AGData: the learner's curriculum data store. Three families of named modules, each a dictionary of keys to
// values: the knowledge base ("@K", saved to the server object "AGData"), transient data ("@T", never saved)
// and read-only configuration ("@C", loaded from "ConfigData"); beside them the aliases and activity
// parameters, the set of changed knowledge-base modules and nested transactions with snapshot and rollback.
// One store belongs to each learner's Supervisor; path prediction works on clones.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "Net/Wire/AuthToken.h"
#include "Supervisor/Api/DataStore.h"
#include "Supervisor/Data/IActivityParameter.h"
#include "Supervisor/Data/IAlias.h"
#include "Supervisor/Data/IDataLocation.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

class AGData : public CountedBody, public supapi::DataStore {
public:
    using String = QXString<char>;
    using KeyPath = std::vector<String>;
    using ModuleMap = std::map<String, CountedPointer<VDictionary>>;
    using AliasMap = std::map<String, CountedPointer<IAlias>>;
    using ParameterMap = std::map<String, CountedPointer<IActivityParameter>>;

    // The token text of a store made from a bare user id. Such a store has no server objects: it is never
    // loaded or saved.
    static constexpr const char* kBareUserToken = "IUser";

    // An empty store for the user (0 becomes 0xFFFFFFFF), token text "IUser".
    explicit AGData(unsigned int userId);
    explicit AGData(const AuthToken& token);
    // Rolls back an open transaction first.
    ~AGData() override;

    AGData(const AGData&) = delete;
    AGData& operator=(const AGData&) = delete;

    // If a transaction is open, closes every level at once with a rollback.
    void abortTxnAtShutdown();
    // A new store for the same token with copies of all modules, the same aliases and parameters (shared),
    // no transaction and nothing dirty.
    CountedPointer<AGData> Clone() const;

    // The store's lock. Operations lock it themselves; a caller that keeps a reference returned by a getter
    // holds it for as long as it uses the reference (criteria evaluation does).
    QX::Mutex& mutex() const noexcept { return m_mutex; }

    // Knowledge base (@K). The getters create what is missing (a missing module as an empty dictionary, a
    // missing key as null). A key path reaches stored data only through levels that hold dictionaries;
    // through any other level the value lives in a scratch dictionary of the calling thread, valid until the
    // thread's next path walk. An empty path throws IException code 9218.
    IVariant& getData(const String& module, const String& key) override;
    IVariant& getData(const String& module, const KeyPath& keyPath);
    CountedPointer<VDictionary> getData(const String& module) override;
    // The setters log (when logging of sets is on), mark the module changed and never throw.
    void setData(const String& module, const String& key, const IVariant& value);
    void setData(const String& module, const KeyPath& keyPath, const IVariant& value);
    void eraseData(const String& module, const String& key) override;
    bool isDataNull(const String& module, const String& key) const override;
    bool isDataNull(const String& module) const override;
    void markDirty(const String& module) override;
    // A change that survives the rollback of the open transaction and is saved by the next saveData.
    void setOOBData(const String& module, const String& key, const IVariant& value, bool transient) override;

    // Transient data (@T): as the knowledge base, never marked changed.
    IVariant& getTransientData(const String& module, const String& key) override;
    IVariant& getTransientData(const String& module, const KeyPath& keyPath);
    CountedPointer<VDictionary> getTransientData(const String& module) override;
    void setTransientData(const String& module, const String& key, const IVariant& value);
    void setTransientData(const String& module, const KeyPath& keyPath, const IVariant& value);
    void eraseTransientData(const String& module, const String& key) override;
    bool isTransientDataNull(const String& module, const String& key) const override;
    bool isTransientDataNull(const String& module) const override;

    // Configuration data (@C). A missing value falls back to key module+key of the transient module
    // "Config"; a missing module to the transient module "Config"+module.
    IVariant& getConfigData(const String& module, const String& key) override;
    CountedPointer<VDictionary> getConfigData(const String& module) override;
    // No fallback: creates the module and key among the configuration modules.
    IVariant& getConfigData_NP(const String& module, const String& key) override;
    bool isConfigDataNull(const String& module, const String& key) const override;

    // Every knowledge-base module becomes empty and changed; then saves.
    void eraseAllData_XXX() override;
    void eraseAllTransientData_XXX() override;
    void eraseAllConfigData_XXX() override;

    // Fills the knowledge base from the server object "AGData" and the configuration from "ConfigData".
    // A store made from a bare user id refuses with IException code 9218.
    void loadData(unsigned int userId);
    // Sends the changed knowledge-base modules, then commits. When the proxy fails the modules stay changed
    // and the exception passes on. A store made from a bare user id refuses with IException code 9218.
    void saveData(unsigned int userId, bool uploadNow);

    void AddAlias(const String& name, const CountedPointer<IDataLocation>& location);
    void AddAlias(const CountedPointer<IAlias>& alias);
    void AddAliases(const AliasMap& aliases);
    bool RemoveAlias(const String& name);
    CountedPointer<IDataLocation> GetAlias(const String& name) const;
    void AddActivityParameters(const ParameterMap& parameters);
    CountedPointer<IActivityParameter> GetActivityParameter(const String& name) const;
    // The script bindings' view of aliases and parameters (DataStore).
    bool aliasLocation(const String& alias, String& module, String& key) const override;
    IVariant* aliasData(const String& alias) override;
    bool activityParameter(const String& name, String& referredName, String& bagName,
                           String& keyName) const override;

    // Erases the key "Options" of the transient module "Scenes".
    void clearActivitySpecificData();

    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;

    const AuthToken& token() const noexcept { return m_token; }
    bool isBareUser() const { return m_token.token == kBareUserToken; }
    bool logSets() const noexcept { return m_logSets; }
    void setLogSets(bool on) noexcept { m_logSets = on; }
    bool saveDisabled() const noexcept { return m_saveDisabled; }
    void setSaveDisabled(bool disabled) noexcept { m_saveDisabled = disabled; }

    // For tests and tools: the state under the lock, copied.
    std::set<String> dirtyModules() const;
    std::set<String> txnDirtyModules() const;
    int32_t transactionDepth() const;
    std::vector<String> moduleNames(IDataLocation::DataLocation family) const;

private:
    IVariant& walk(ModuleMap& family, const String& module, const KeyPath& keyPath);
    static CountedPointer<VDictionary> moduleOf(ModuleMap& family, const String& module);
    static bool isNull(const ModuleMap& family, const String& module, const String& key);
    // Copies of every module that holds a dictionary; the others are skipped with the family's warning.
    static ModuleMap copyModules(const ModuleMap& family, const char* familyTag);
    void rollbackStep();
    // The value, or every value of the module (nested dictionaries included), leaves the store: the script
    // machine forgets their handles, once scripts were handed any.
    void forgetValue(const IVariant& value) const;
    // What the value holds (its dictionary or array and their values), not the cell itself.
    void forgetContents(const IVariant& value) const;
    // Stores a new value in a cell: what the old value held leaves the store.
    void replaceValue(IVariant& cell, const IVariant& value) const;
    void forgetModule(const VDictionary* module) const;
    void forgetFamily(const ModuleMap& family) const;
    // The save that begins a transaction and erasing the knowledge base ask for: none for a bare user id.
    void saveIfSaveable(const char* function);
    void logSet(const char* function, const String& module, const KeyPath& keyPath, const char* tag) const;

    mutable QX::Mutex m_mutex;
    ModuleMap m_knowledge;
    ModuleMap m_transient;
    ModuleMap m_config;
    ModuleMap m_knowledgeSnapshot;
    ModuleMap m_transientSnapshot;
    int32_t m_txnDepth = 0;
    ParameterMap m_parameters;
    AliasMap m_aliases;
    std::set<String> m_dirty;
    std::set<String> m_txnDirty;
    AuthToken m_token;
    bool m_logSets = false;
    bool m_saveDisabled = false;
};
