// AActivityDefinition: the shared body behind curriculum nodes (name, description, node type, oid, user id,
// the defer flags), its stream form and reference operators. AActivityDefinitionFactory: the definition
// registry and its per-thread numbering. IActivityDefinition ("A"): what an activity does (its action) and
// the assets it needs, with the downloads built from them.
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <vector>

#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AGenericFactory.h"
#include "Supervisor/Model/MAssetAware.h"
#include "Supervisor/Model/ModelFixupMap.h"
#include "Utils/Threads/Mutex.h"

class AActivityDefinition : public CountedBody {
public:
    using String = QXString<char>;

    explicit AActivityDefinition(const String& nodeType) : m_nodeType(nodeType) {}
    AActivityDefinition(const String& nodeType, const String& name, const String& description, unsigned oid)
        : m_name(name), m_description(description), m_nodeType(nodeType), m_oid(oid) {}
    ~AActivityDefinition() override = default;
    // Copies oid, name, description, node type and both defer flags; not the user id.
    AActivityDefinition& operator=(const AActivityDefinition& other);

    virtual void forgetOids();
    virtual void UserId(unsigned userId);
    virtual bool isGraph() const = 0;
    // The type name written before the definition in a stream.
    virtual const char* streamtype() const = 0;
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) = 0;
    // Oid, name, description, node type, defer, deferred; subclasses append their own fields.
    virtual void streamIn(Request& r) const;
    virtual void streamOut(Request& r);

    unsigned UserId() const noexcept { return m_userId; }
    unsigned oid() const noexcept { return m_oid; }
    const String& name() const noexcept { return m_name; }
    const String& description() const noexcept { return m_description; }
    const String& nodeType() const noexcept { return m_nodeType; }
    bool defer() const noexcept { return m_defer; }
    bool isDeferred() const noexcept { return m_deferred; }
    void setDefer(bool defer) noexcept { m_defer = defer; }
    QX::Mutex& mutex() const noexcept { return m_mutex; }

protected:
    AActivityDefinition(const AActivityDefinition&) = delete;

    mutable QX::Mutex m_mutex;
    String m_name;
    String m_description;
    String m_nodeType;
    uint32_t m_oid = 0;
    uint32_t m_userId = 0;
    bool m_defer = false;
    bool m_deferred = false;
};

class AActivityDefinitionFactory : public AGenericFactory<AActivityDefinition, AActivityDefinitionFactory> {
public:
    static void CleanThreadFixupMap();
    // Never throws: failures are logged.
    static void CleanupFixupMaps();

    static ModelFixupMap<CountedPointer<AActivityDefinition>> sm_fixup;
    static QX::Mutex sm_mutex;
};

// A definition reference: the definition's key in the calling thread's numbering (unsigned 32-bit, 0 for
// null); where the key first occurs in the thread's current tables, the type name and the definition follow.
// Reading fills the definition the pointer holds, or creates one through the registry.
Request& operator<<(Request& r, const CountedPointer<AActivityDefinition>& definition);
Request& operator>>(Request& r, CountedPointer<AActivityDefinition>& definition);

class IActivityDefinition : public AActivityDefinition, public AMAssetAware {
public:
    using AssetKeyList = AMAssetAware::AssetKeyList;
    using DownloadList = std::vector<CountedPointer<IAssetDownload>>;

    IActivityDefinition();
    IActivityDefinition(const String& name, const String& description, unsigned oid);
    ~IActivityDefinition() override = default;

    bool isGraph() const override { return false; }
    const char* streamtype() const override { return "A"; }
    // Once per walk: the definition, then (when the visitor walks assets) its asset keys, then its action
    // when it has one (a deferred definition has none).
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
    // After the base fields, unless deferred: the asset keys and the action.
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;

    // Builds the downloads (once), copies them, and starts those not downloaded without holding the lock.
    bool FetchData(AGData& data, int priority) override;
    bool IsReady() const override;
    void GetAssets(AssetKeyList& list) const override;
    void AbortFetch() override;
    // Builds the downloads under the lock, once; a null download is never stored.
    void CreateAssetGroupDesc(AGData& data) override;
    bool HasAssets() const override;

    // Appends a copy unless an equal key is present (used while building).
    void AddAsset(const IAssetDescKeySubset& subset);
    void SetAction(const CountedPointer<AAGAction>& action);
    CountedPointer<AAGAction> action() const;
    DownloadList assetDownloads() const;

private:
    AssetKeyList m_assets;
    CountedPointer<AAGAction> m_action;
    DownloadList m_assetDownloads;
};

class IActivityDefinitionFactory : public AActivityDefinitionFactory {
public:
    CountedPointer<AActivityDefinition> Create() const override;
    const char* type() const override { return "A"; }
};

// Registers the activity-definition factory ("A").
void registerActivityDefinitionFactories();

// The same reference for an activity definition: reading fills the definition the pointer holds, or takes the
// one the reader created, which must be an activity definition (IException 9218 otherwise).
Request& operator<<(Request& r, const CountedPointer<IActivityDefinition>& definition);
Request& operator>>(Request& r, CountedPointer<IActivityDefinition>& definition);
