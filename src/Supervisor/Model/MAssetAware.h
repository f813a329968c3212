// AMAssetAware: the asset operations shared by curriculum nodes and activity definitions. MAssetAware: the
// mix-in of nodes and decision results that carries the data a node applies to the learner data store when
// the walk passes it (aliases, values, activity parameters) and the asset keys its activity needs, turns the
// keys into downloads once, fetches them, reports readiness, streams all of it and lets visitors see it.
#pragma once

#include <list>
#include <map>
#include <set>
#include <vector>

#include "Res/Assets/IAssetDescKey.h"
#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/Data/IActivityParameter.h"
#include "Supervisor/Data/IActivityValue.h"
#include "Supervisor/Data/IAlias.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class AGData;
class ASupervisorVisitor;
class IAssetPrediction;
class IDataLocation;
class Request;

class AMAssetAware {
public:
    using AssetKeyList = std::list<IAssetDescKeySubset>;

    virtual ~AMAssetAware() = default;
    // Builds the downloads when needed and starts those not downloaded; answers IsReady().
    virtual bool FetchData(AGData& data, int priority) = 0;
    virtual bool IsReady() const = 0;
    virtual void GetAssets(AssetKeyList& list) const = 0;
    virtual void AbortFetch() = 0;
    virtual void CreateAssetGroupDesc(AGData& data) = 0;
    virtual bool HasAssets() const = 0;
};

class MAssetAware : public CountedBody, public AMAssetAware {
public:
    using String = QXString<char>;
    using AliasMap = std::map<String, CountedPointer<IAlias>>;
    using ValueMap = std::map<String, CountedPointer<IActivityValue>>;
    using ParameterMap = std::map<String, CountedPointer<IActivityParameter>>;
    using DownloadList = std::vector<CountedPointer<IAssetDownload>>;

    MAssetAware() = default;
    ~MAssetAware() override = default;

    bool FetchData(AGData& data, int priority) override;
    bool IsReady() const override;
    // Appends the asset keys, then (in name order) the key subsets of the parameters that name an asset
    // themselves; null parameters are skipped.
    void GetAssets(AssetKeyList& list) const override;
    void AbortFetch() override;
    virtual void getParameters(ParameterMap& map) const;
    virtual void getValues(ValueMap& map) const;
    // Keeps an entry already present under `name`.
    virtual void AddParameter(const String& name, CountedPointer<IActivityParameter>& parameter);
    // Replace the whole map (the entries share their objects).
    virtual void AddParameters(const ParameterMap& map);
    virtual void RemoveParameter(const String& name);
    virtual void RemoveParameters();
    // Replaces an entry already present under `name`.
    virtual void AddValue(const String& name, const String& expression);
    virtual void AddValues(const ValueMap& map);
    virtual void RemoveValue(const String& name);
    virtual void RemoveValues();
    virtual void ApplyAliases(AGData& data) const;
    // Each value on its own: computed, and stored through the store's alias of the same name when there is
    // one and the computation produced a value. Failures are logged and skip that value only.
    virtual void ApplyActivityValues(AGData& data) const;
    virtual void ApplyActivityParameters(AGData& data) const;
    // Appends a copy unless an equal key is present.
    virtual void AddAsset(const IAssetDescKeySubset& subset);
    virtual void SetAssets(const AssetKeyList& list);
    virtual const AssetKeyList& getAssets() const;
    // Writes / reads aliases, values, asset keys and parameters. Reading keeps the first of two equal names.
    // The caller holds the lock.
    virtual void streamIn(Request& r) const;
    virtual void streamOut(Request& r);
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);
    // Traversing: fetches (priority 1) and answers false, applying nothing, when that leaves the assets not
    // ready. Predicting: builds the downloads and adds them to `prediction`. Then applies aliases,
    // parameters and values, in this order, and answers true.
    virtual bool applyData(AGData& data, bool traversing, IAssetPrediction& prediction);
    // Names the object in log lines.
    virtual String assetGroupName() const;
    // Builds the downloads once from the asset keys (logging and skipping keys without a pack or download);
    // the empty download when none results. A null download is never stored: with nothing built, the next
    // call tries again.
    void CreateAssetGroupDesc(AGData& data) override;
    // Whether there are parameters or asset keys.
    bool HasAssets() const override;

    // Stores an alias of `location` under `name` (replacing one there); an empty name or null location is
    // logged and ignored.
    void AddAlias(const String& name, const CountedPointer<IDataLocation>& location);

    // The object's lock (the node lock of nodes).
    QX::Mutex& mutex() const noexcept { return m_mutex; }
    // A copy of the downloads built so far.
    DownloadList assetDownloads() const;

protected:
    // The object's fields, for subclasses that copy them.
    const AliasMap& aliases() const noexcept { return m_aliases; }
    // Replaces the downloads (clones share the download objects).
    void setAssetDownloads(const DownloadList& downloads);

private:
    bool isReadyLocked() const;

    mutable QX::Mutex m_mutex;
    DownloadList m_assetDownloads;
    AliasMap m_aliases;
    ValueMap m_values;
    AssetKeyList m_assets;
    ParameterMap m_parameters;
};
