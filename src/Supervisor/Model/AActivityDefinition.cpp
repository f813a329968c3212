/*
 * Streams curriculum definitions to and from a Request and turns an activity's asset keys into
 * downloads. The first occurrence of a definition in a thread's tables carries its type name and
 * body and later ones only its key, so a shared definition is still shared after reading. streamIn
 * writes into the request and streamOut reads from it, so both must keep the same field order.
 * FetchData builds and starts the downloads; IsReady and AbortFetch then work on copies of that
 * list taken under the mutex.
 */
#include "Supervisor/Model/AActivityDefinition.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

ModelFixupMap<CountedPointer<AActivityDefinition>> AActivityDefinitionFactory::sm_fixup;
QX::Mutex AActivityDefinitionFactory::sm_mutex;

AActivityDefinition& AActivityDefinition::operator=(const AActivityDefinition& other) {
    if (this == &other)
        return *this;
    QX::MutexLock holdOther(other.m_mutex);
    QX::MutexLock hold(m_mutex);
    m_oid = other.m_oid;
    m_name = other.m_name;
    m_description = other.m_description;
    m_nodeType = other.m_nodeType;
    m_defer = other.m_defer;
    m_deferred = other.m_deferred;
    return *this;
}

void AActivityDefinition::forgetOids() {
    m_oid = 0;
}

void AActivityDefinition::UserId(unsigned userId) {
    m_userId = userId;
}

void AActivityDefinition::streamIn(Request& r) const {
    QX::MutexLock hold(m_mutex);
    r << static_cast<unsigned>(m_oid) << m_name << m_description << m_nodeType << m_defer << m_deferred;
}

void AActivityDefinition::streamOut(Request& r) {
    QX::MutexLock hold(m_mutex);
    unsigned oid = 0;
    r >> oid >> m_name >> m_description >> m_nodeType >> m_defer >> m_deferred;
    m_oid = oid;
}

// Drops only the calling thread's tables, so the next reference streamed on this thread carries
// its full body again.
void AActivityDefinitionFactory::CleanThreadFixupMap() {
    sm_fixup.CleanThreadFixupMap();
}

void AActivityDefinitionFactory::CleanupFixupMaps() {
    try {
        // An IException is logged as a warning with its text, anything else as an error without
        // one; neither reaches the caller.
        sm_fixup.CleanupFixupMaps();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Supervisor", "AActivityDefinitionFactory", "CleanupFixupMaps",
               "Caught " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "AActivityDefinitionFactory", "CleanupFixupMaps",
               "Caught unknown exception.");
    }
}

Request& operator<<(Request& r, const CountedPointer<AActivityDefinition>& definition) {
    ThreadFixupMapGuard guard;
    auto& fixup = AActivityDefinitionFactory::sm_fixup;
    const uint32_t key = fixup.getFixupMapKey(definition.get());
    r << key;
    // addToFixupMap returns false for a key already in the tables, and the key alone is then the
    // whole reference. A definition written twice under key 5, say, gives 5, "A", its fields, and
    // then just 5.
    if (key == 0 || !fixup.addToFixupMap(key, definition))
        return r;
    r << QXString<char>(definition->streamtype());
    definition->streamIn(r);
    return r;
}

Request& operator>>(Request& r, CountedPointer<AActivityDefinition>& definition) {
    ThreadFixupMapGuard guard;
    auto& fixup = AActivityDefinitionFactory::sm_fixup;
    uint32_t key = 0;
    r >> key;
    if (key == 0) {
        definition = nullptr;
        return r;
    }
    if (CountedPointer<AActivityDefinition> known = fixup.findInFixupMap(key)) {
        definition = known;
        return r;
    }
    QXString<char> type;
    r >> type;
    // A definition the caller already holds is filled in place; only an empty pointer goes through
    // the registry, which throws for an unregistered name. The type name is read in both cases,
    // because the body follows it in the stream.
    CountedPointer<AActivityDefinition> read = definition;
    if (!read)
        read = AActivityDefinitionFactory::Create(type);
    read->streamOut(r);
    // Entered only once the body has been read, so if streamOut throws, the table gets no
    // half-read definition and the caller's pointer is not changed.
    fixup.addToFixupMap(key, read);
    definition = read;
    return r;
}

Request& operator<<(Request& r, const CountedPointer<IActivityDefinition>& definition) {
    return r << CountedPointer<AActivityDefinition>(definition);
}

Request& operator>>(Request& r, CountedPointer<IActivityDefinition>& definition) {
    // Starting from the held pointer lets the base operator fill that object. If the key is
    // already known, the earlier definition takes its place instead.
    CountedPointer<AActivityDefinition> read(definition);
    r >> read;
    if (!read) {
        definition = nullptr;
        return r;
    }
    auto* activity = dynamic_cast<IActivityDefinition*>(read.get());
    if (!activity)
        throw IException(IException::kCurriculumData, "The stream holds a definition of another kind.");
    // Assigning the plain pointer adds a reference, whereas constructing from it would adopt one
    // that read still owns and releases on return.
    definition = activity;
    return r;
}

// "Activity" is the node type, a field carried in the body; the registry and the stream's type
// name use "A".
IActivityDefinition::IActivityDefinition() : AActivityDefinition("Activity") {}

IActivityDefinition::IActivityDefinition(const String& name, const String& description, unsigned oid)
    : AActivityDefinition("Activity", name, description, oid) {}

void IActivityDefinition::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    if (!visitor || ASupervisorVisitor::alreadyVisited(this, visited))
        return;
    // When the visitor answers false, the assets and the action are skipped.
    if (!visitor->VisitActivityDefinition(this))
        return;
    if (visitor->doAssets())
        for (auto& asset : m_assets)
            asset.Accept(visitor, visited);
    // action() returns a counted copy, so the mutex is free during the visit and the action stays
    // alive even if SetAction replaces it meanwhile.
    if (CountedPointer<AAGAction> held = action())
        held->Accept(visitor, visited);
}

void IActivityDefinition::streamIn(Request& r) const {
    // The base call locks the same mutex again on this thread, so this relies on QX::Mutex being
    // recursive.
    QX::MutexLock hold(m_mutex);
    AActivityDefinition::streamIn(r);
    if (m_deferred)
        return;
    r << m_assets;
    r << m_action;
}

void IActivityDefinition::streamOut(Request& r) {
    QX::MutexLock hold(m_mutex);
    AActivityDefinition::streamOut(r);
    // The base call has just read m_deferred, so the reader takes the same branch as the writer
    // did and expects nothing after the base fields.
    if (m_deferred)
        return;
    r >> m_assets;
    r >> m_action;
}

bool IActivityDefinition::FetchData(AGData& data, int priority) {
    if (!HasAssets())
        return true;
    CreateAssetGroupDesc(data);
    const DownloadList downloads = assetDownloads();
    if (downloads.empty())
        return false;
    bool all = true;
    for (const auto& download : downloads) {
        if (download->isDownloaded())
            continue;
        download->Download(priority);
        // The state is asked again after Download, so one that has finished by now still counts.
        // An unfinished download makes the result false but does not stop the loop from starting
        // the rest.
        all = all && download->isDownloaded();
    }
    return all;
}

// Does not build the downloads itself: an activity with assets stays not ready until FetchData or
// CreateAssetGroupDesc has run. A download in error also counts as not ready, even if it is marked
// downloaded.
bool IActivityDefinition::IsReady() const {
    if (isDeferred())
        return false;
    if (!HasAssets())
        return true;
    const DownloadList downloads = assetDownloads();
    if (downloads.empty())
        return false;
    for (const auto& download : downloads)
        if (!download->isDownloaded() || download->isError())
            return false;
    return true;
}

void IActivityDefinition::GetAssets(AssetKeyList& list) const {
    QX::MutexLock hold(m_mutex);
    list = m_assets;
}

void IActivityDefinition::AbortFetch() {
    if (IsReady())
        return;
    for (const auto& download : assetDownloads())
        download->Abort(false);
}

void IActivityDefinition::CreateAssetGroupDesc(AGData&) {
    QX::MutexLock hold(m_mutex);
    if (!m_assetDownloads.empty())
        return;
    for (const auto& key : m_assets) {
        String project;
        String asset;
        // A name that cannot be split is logged and skipped, so one bad key does not keep the
        // other assets from being fetched.
        if (!IAssetDownloadFactory::SplitFullQAssetName(key.m_name, project, asset)) {
            QX_LOG(AppLog::kWarning, "Supervisor", "IActivityDefinition", "CreateAssetGroupDesc",
                   "could not parse asset name for download! " << key.m_name);
            continue;
        }
        const bool isBag = key.m_type == KeyAssetFile::kAssetBagRuntime;
        const String bagName = isBag ? key.m_subKey : String();
        CountedPointer<IAssetDownload> download =
            IAssetDownloadFactory::CreateProjectDownload(project, asset, isBag, bagName);
        if (download) {
            m_assetDownloads.push_back(download);
            continue;
        }
        String text = project + "." + asset;
        if (isBag && !bagName.empty())
            text += "." + bagName;
        QX_LOG(AppLog::kWarning, "Supervisor", "IActivityDefinition", "CreateAssetGroupDesc",
               "Could not download asset that was referenced from routing: " << text);
    }
    // If no key gave a download, an empty one stands in. The list is then no longer empty, so
    // later calls return early and FetchData has something to start.
    if (m_assetDownloads.empty())
        if (CountedPointer<IAssetDownload> empty = IAssetDownloadFactory::CreateEmptyDownload())
            m_assetDownloads.push_back(empty);
}

bool IActivityDefinition::HasAssets() const {
    QX::MutexLock hold(m_mutex);
    return !m_assets.empty();
}

void IActivityDefinition::AddAsset(const IAssetDescKeySubset& subset) {
    for (const auto& present : m_assets)
        if (present == subset)
            return;
    m_assets.push_back(subset);
}

void IActivityDefinition::SetAction(const CountedPointer<AAGAction>& action) {
    QX::MutexLock hold(m_mutex);
    m_action = action;
}

CountedPointer<AAGAction> IActivityDefinition::action() const {
    QX::MutexLock hold(m_mutex);
    return m_action;
}

IActivityDefinition::DownloadList IActivityDefinition::assetDownloads() const {
    QX::MutexLock hold(m_mutex);
    return m_assetDownloads;
}

CountedPointer<AActivityDefinition> IActivityDefinitionFactory::Create() const {
    return CountedPointer<AActivityDefinition>(new IActivityDefinition());
}

// Must run before a stream containing "A" is read into an empty pointer. The registry takes over
// the new factory and releases any earlier one of that name.
void registerActivityDefinitionFactories() {
    AActivityDefinitionFactory::RegisterFactory(new IActivityDefinitionFactory());
}
