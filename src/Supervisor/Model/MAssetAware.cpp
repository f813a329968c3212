/*
 * Keeps an object's aliases, values, assets and parameters, and applies them to learner data.
 * applyData is the main path: it first sees to the downloads, fetching them when traversing or
 * listing them in the prediction otherwise, then applies aliases, parameters and values in that
 * order. The download list is built on first need from the assets and parameters and then kept;
 * readiness is judged from it. Locked methods call each other, so the code counts on m_mutex
 * letting the same thread lock it again.
 */
#include "Supervisor/Model/MAssetAware.h"

#include "Net/Wire/Request.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {
// The logged-in learner's start tags, for the log, when a Supervisor is there.
void dumpSupervisorStartTags() {
    // Whatever is thrown here is swallowed: a dump meant for the log must not cut short the value
    // loop that asked for it.
    try {
        ASupervisorHost::loggedIn()->dumpStartTags();
    } catch (...) {
    }
}

// Builds the name shown in log messages: project "a", asset "b" and bag "c" give "a.b.c", and
// without a bag, or with an empty bag name, "a.b".
QXString<char> assetAwareDownloadName(const QXString<char>& project, const QXString<char>& asset, bool isBag,
                                      const QXString<char>& bagName) {
    QXString<char> text = project + "." + asset;
    if (isBag && !bagName.empty())
        text += "." + bagName;
    return text;
}
} // namespace

// Starts what is missing and answers whether everything is ready at that moment; there is no wait
// here. A false therefore means to call again later, and each such call asks the unfinished
// downloads to start once more.
bool MAssetAware::FetchData(AGData& data, int priority) {
    QX::MutexLock hold(m_mutex);
    if (!isReadyLocked()) {
        CreateAssetGroupDesc(data);
        bool anyMissing = false;
        for (const auto& download : m_assetDownloads)
            anyMissing = anyMissing || !download->isDownloaded();
        if (anyMissing)
            for (const auto& download : m_assetDownloads)
                if (!download->isDownloaded())
                    download->Download(priority);
    }
    return isReadyLocked();
}

bool MAssetAware::IsReady() const {
    QX::MutexLock hold(m_mutex);
    return isReadyLocked();
}

// The caller must hold m_mutex. Without assets or parameters the object is ready at once. With
// them, an empty download list means the list has not been built yet, so the answer is false.
// After that one unfinished or failed download is enough for false: of two downloads, one done and
// one in error, the object is not ready.
bool MAssetAware::isReadyLocked() const {
    if (!HasAssets())
        return true;
    if (m_assetDownloads.empty())
        return false;
    for (const auto& download : m_assetDownloads)
        if (!download->isDownloaded() || download->isError())
            return false;
    return true;
}

void MAssetAware::GetAssets(AssetKeyList& list) const {
    QX::MutexLock hold(m_mutex);
    // Appends, so what the caller already has in the list stays.
    list.insert(list.end(), m_assets.begin(), m_assets.end());
    for (const auto& [name, parameter] : m_parameters)
        if (parameter && parameter->referenceName().empty())
            list.push_back(parameter->GetAssetDescKeySubset());
}

void MAssetAware::AbortFetch() {
    QX::MutexLock hold(m_mutex);
    if (isReadyLocked())
        return;
    // Goes to every download in the list, finished ones included. The list itself is kept, so a
    // later FetchData works on the same download objects.
    for (const auto& download : m_assetDownloads)
        download->Abort(false);
}

void MAssetAware::getParameters(ParameterMap& map) const {
    QX::MutexLock hold(m_mutex);
    map = m_parameters;
}

void MAssetAware::getValues(ValueMap& map) const {
    QX::MutexLock hold(m_mutex);
    map = m_values;
}

void MAssetAware::AddParameter(const String& name, CountedPointer<IActivityParameter>& parameter) {
    // Keeps the first entry: a second parameter under the same name is ignored, whereas AddValue
    // and AddAlias replace.
    m_parameters.emplace(name, parameter);
}

void MAssetAware::AddParameters(const ParameterMap& map) {
    // Replaces the whole map, despite the name; earlier parameters are gone.
    m_parameters = map;
}

void MAssetAware::RemoveParameter(const String& name) {
    QX::MutexLock hold(m_mutex);
    m_parameters.erase(name);
}

void MAssetAware::RemoveParameters() {
    QX::MutexLock hold(m_mutex);
    m_parameters.clear();
}

void MAssetAware::AddValue(const String& name, const String& expression) {
    CountedPointer<IActivityValue> value(new IActivityValue(name, expression));
    QX::MutexLock hold(m_mutex);
    // A value already stored under this name is replaced.
    m_values[name] = value;
}

void MAssetAware::AddValues(const ValueMap& map) {
    // As with AddParameters, the whole map is replaced, not merged.
    m_values = map;
}

void MAssetAware::RemoveValue(const String& name) {
    QX::MutexLock hold(m_mutex);
    m_values.erase(name);
}

void MAssetAware::RemoveValues() {
    QX::MutexLock hold(m_mutex);
    m_values.clear();
}

void MAssetAware::ApplyAliases(AGData& data) const {
    QX::MutexLock hold(m_mutex);
    data.AddAliases(m_aliases);
}

void MAssetAware::ApplyActivityParameters(AGData& data) const {
    QX::MutexLock hold(m_mutex);
    data.AddActivityParameters(m_parameters);
}

// Computes each value and writes it to the location that the alias of the same name stands for.
// Each value has its own try block, so one that throws is logged and the rest are still applied.
// Results go into the same data the next computation reads, so a value can depend on one that
// comes earlier in the map.
void MAssetAware::ApplyActivityValues(AGData& data) const {
    QX::MutexLock hold(m_mutex);
    for (const auto& [name, value] : m_values) {
        try {
            if (!value) {
                if (data.logSets()) {
                    QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "ApplyActivityValues",
                           "Got NULL IActivityValue for value: " << name);
                    dumpSupervisorStartTags();
                }
                continue;
            }
            IVariant result;
            // Only a value that was actually computed is stored: a failed computation leaves the learner's
            // data as it was.
            if (!value->CalculateValue(data, result))
                continue;
            // The aliases must be in the data by now, which is why applyData adds them first. With
            // no location for the name the computed result is dropped, and logged only when the
            // data logs its sets.
            const CountedPointer<IDataLocation> location = data.GetAlias(name);
            if (location) {
                location->SetData(data, result);
            } else if (data.logSets()) {
                QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "ApplyActivityValues",
                       "Got NULL IDataLocation for value: " << name);
                dumpSupervisorStartTags();
            }
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "Supervisor", "MAssetAware", "ApplyActivityValues",
                   "Skipping value! Caught " << e.toString() << " while trying to apply activity values for "
                                             << assetGroupName());
        } catch (...) {
            QX_LOG(AppLog::kError, "Supervisor", "MAssetAware", "ApplyActivityValues",
                   "Skipping value! Caught unknown exception while trying to apply activity values for "
                       << assetGroupName());
        }
    }
}

void MAssetAware::AddAsset(const IAssetDescKeySubset& subset) {
    QX::MutexLock hold(m_mutex);
    // A duplicate is ignored and the order of adding is kept. SetAssets does no such check and
    // takes the list as it comes.
    for (const auto& present : m_assets)
        if (present == subset)
            return;
    m_assets.push_back(subset);
}

void MAssetAware::SetAssets(const AssetKeyList& list) {
    QX::MutexLock hold(m_mutex);
    m_assets = list;
}

// Gives the stored list itself, so it changes with AddAsset and SetAssets. GetAssets instead
// copies the entries out and adds the keys of the parameters.
const MAssetAware::AssetKeyList& MAssetAware::getAssets() const {
    return m_assets;
}

// Writes aliases, values, assets and parameters, the order in which streamOut reads them; change
// both together. The downloads are not written, so a receiver builds its own.
void MAssetAware::streamIn(Request& r) const {
    r.writeCount(Request::kMap, m_aliases.size());
    for (const auto& [name, alias] : m_aliases)
        r << name << alias;
    r.writeCount(Request::kMap, m_values.size());
    for (const auto& [name, value] : m_values)
        r << name << value;
    r << m_assets;
    r.writeCount(Request::kMap, m_parameters.size());
    for (const auto& [name, parameter] : m_parameters)
        r << name << parameter;
}

void MAssetAware::streamOut(Request& r) {
    // Maps keep what they hold: an entry read under a name already present is dropped.
    r >> m_aliases;
    r >> m_values;
    r >> m_assets;
    r >> m_parameters;
}

void MAssetAware::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    // The visitor can decline the whole object here, before any part is visited. `visited` is only
    // handed on to the parts; a node such as IJoinNode makes its own check before calling this.
    if (!visitor || !visitor->VisitAssetAware(this))
        return;
    for (const auto& [name, value] : m_values) {
        if (value)
            value->Accept(visitor, visited);
        else
            QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "Accept",
                   "Crash averted! it->second.is_nil ()! " << assetGroupName());
    }
    for (const auto& [name, alias] : m_aliases) {
        if (alias)
            alias->Accept(visitor, visited);
        else
            QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "Accept",
                   "Crash averted! ait->second.is_nil ()! " << assetGroupName());
    }
    // Aliases and values are visited in any case; assets and parameters only for a visitor that
    // asks for them.
    if (!visitor->doAssets())
        return;
    for (auto& asset : m_assets)
        asset.Accept(visitor, visited);
    for (const auto& [name, parameter] : m_parameters) {
        if (parameter)
            parameter->Accept(visitor, visited);
        else
            QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "Accept",
                   "Crash averted! pit->second.is_nil ()! " << assetGroupName());
    }
}

// When traversing, false means the downloads are not ready and nothing has been applied, so the
// call can be repeated. When predicting, nothing is fetched, the downloads are only listed, and
// the answer is true. `prediction` is not touched while traversing, so a dummy will do there.
bool MAssetAware::applyData(AGData& data, bool traversing, IAssetPrediction& prediction) {
    if (traversing) {
        if (!FetchData(data, 1))
            return false;
    } else {
        CreateAssetGroupDesc(data);
        // Loops over a copy of the list, so m_mutex is not held while the prediction takes the
        // entries.
        for (const auto& download : assetDownloads())
            prediction.Add(download);
    }
    // The order matters: values find their targets through the aliases and are computed after the
    // parameters are in the data.
    ApplyAliases(data);
    ApplyActivityParameters(data);
    ApplyActivityValues(data);
    return true;
}

MAssetAware::String MAssetAware::assetGroupName() const {
    return "MAssetAware Group";
}

void MAssetAware::CreateAssetGroupDesc(AGData&) {
    QX::MutexLock hold(m_mutex);
    // The list is built once. Assets or parameters changed afterwards do not alter it;
    // setAssetDownloads with an empty list makes the next call build it anew.
    if (!m_assetDownloads.empty())
        return;
    AssetKeyList keys;
    if (HasAssets())
        GetAssets(keys);
    for (const auto& key : keys) {
        const bool isBag = key.m_type == KeyAssetFile::kAssetBagRuntime;
        // Only a runtime bag carries a bag name, taken from the sub key; for other types it stays
        // empty.
        const String bagName = isBag ? key.m_subKey : String();
        String project;
        String asset;
        // A key that cannot be used is logged and left out, so it does not hold up readiness. Of
        // three keys, one unparsable, one without a pack and one good, the list gets a single
        // download, and the object is ready once that one is done.
        if (!IAssetDownloadFactory::SplitFullQAssetName(key.m_name, project, asset)) {
            QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "CreateAssetGroupDesc",
                   "Invalid routing node. Could not parse asset name for download: " << key.m_name);
            continue;
        }
        if (!AssetStoreMgr::CheckPackExists(project, asset, isBag, bagName,
                                            AssetStoreMgr::sm_defaultSearchPath)) {
            QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "CreateAssetGroupDesc",
                   "Invalid routing node. It's referencing an asset that doesn't exist: "
                       << assetAwareDownloadName(project, asset, isBag, bagName));
            continue;
        }
        CountedPointer<IAssetDownload> download =
            IAssetDownloadFactory::CreateProjectDownload(project, asset, isBag, bagName);
        if (download)
            m_assetDownloads.push_back(download);
        else
            QX_LOG(AppLog::kError, "Supervisor", "MAssetAware", "CreateAssetGroupDesc",
                   "Could not download asset that was referenced from routing: "
                       << assetAwareDownloadName(project, asset, isBag, bagName));
    }
    // An empty list reads as "not built yet" in isReadyLocked. The empty download marks a list
    // that was built but has nothing to fetch, as when every key was left out above.
    if (m_assetDownloads.empty()) {
        // Null while the network is not ready: nothing is stored, so the object stays not ready and the
        // next call builds again.
        if (CountedPointer<IAssetDownload> empty = IAssetDownloadFactory::CreateEmptyDownload())
            m_assetDownloads.push_back(empty);
    }
}

bool MAssetAware::HasAssets() const {
    // Counts parameters with a reference name too, although they give no key. Takes no lock
    // itself; the callers here already hold m_mutex.
    return !m_parameters.empty() || !m_assets.empty();
}

void MAssetAware::AddAlias(const String& name, const CountedPointer<IDataLocation>& location) {
    // An alias without a name or location is logged and ignored, so entries added here are never
    // null.
    if (name.empty() || !location) {
        QX_LOG(AppLog::kWarning, "Supervisor", "MAssetAware", "AddAlias",
               "Trying to add invalid alias: " << name);
        return;
    }
    CountedPointer<IAlias> alias(new IAlias(name, location));
    QX::MutexLock hold(m_mutex);
    m_aliases[name] = alias;
}

MAssetAware::DownloadList MAssetAware::assetDownloads() const {
    QX::MutexLock hold(m_mutex);
    return m_assetDownloads;
}

void MAssetAware::setAssetDownloads(const DownloadList& downloads) {
    QX::MutexLock hold(m_mutex);
    // A list that is not empty stands in for the one CreateAssetGroupDesc would build, and
    // readiness is then judged from it.
    m_assetDownloads = downloads;
}
