/*
 * Runs the program's self-update as a state machine on a background thread: find the latest
 * version, fetch its signed manifest, compare it with the installed one, download and verify the
 * files that differ, then stage and commit them. Start submits the run, whose steps pass control
 * on by setting m_state; a caller follows along through Wait, which hands out the progress texts.
 * State, texts and the current download group are shared under m_mutex, while the default action
 * and the disable switch belong to the whole process. The search path and the manifest's folders
 * must be set up before a run, as the configuration constructor does.
 */
#include "AppFramework/Communication/IAppUpdate.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "AppFramework/Communication/Api/AppUpdateCheck.h"
#include "AppFramework/Communication/UpdateStaging.h"
#include "AppFramework/Communication/UpdateVerifier.h"
#include "Net/Transport/NetApp.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Client/IResSuper.h"
#include "Res/Download/Download_i.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// The texts of the actions, by value.
constexpr const char* kUpdateActionTexts[] = {"update", "soft", "notify", "ignore", "fail", "unknown"};
// Indexed by the state's value in stateToString, so the order has to follow UpdateState and kError
// has to be the last entry. A value outside the table gets the entry at kManualUpdate.
constexpr const char* kStateTexts[] = {"initialized", "prepare",   "download",  "staging",
                                       "complete",    "versionOk", "<unknown>", "error"};
constexpr const char* kUpdatePath = "update";

// The text is pasted into a stream expression, so callers can chain values with <<. The method
// label is "start" wherever the macro is used.
#define UPDATE_LOG(level, text) QX_LOG(level, "IAppUpdate", "IAppUpdate", "start", text)

// Folds only A to Z and ignores the locale, so configured words compare the same under any
// language setting.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is folded, so `name` must already be lower case: "Soft" matches "soft", but nothing
// would ever match a name written "Soft".
bool equalsIgnoringAsciiCase(const QXString<char>& text, const char* name) {
    const size_t length = std::strlen(name);
    if (text.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (asciiLower(text[i]) != name[i])
            return false;
    return true;
}

// Adapts the system calls that fill a string passed by reference, so that their result can be used
// directly as an argument. It returns a copy, since the string filled is local.
QXString<char> folder(QXString<char>& (*get)(QXString<char>&)) {
    QXString<char> out;
    return get(out);
}

QXString<char> launchDir() {
    QXString<char> dir, exe;
    OS_GetLaunchedDir(dir, exe);
    return dir;
}

// The current time as a serial number, the form in which downloadStep compares it with the
// manifest's effective dates.
double nowSerial() {
    return IDate(ITime(), true).serial();
}

bool isInstallFolder(const ManifestFileEntry& entry) {
    return entry.m_location == ManifestFileEntry::kAppDir ||
           entry.m_location == ManifestFileEntry::kResourceDir;
}

// Without an ownership hook the installation counts as not ours, so updates then stay out of its
// folders.
bool ownsInstall() {
    return IAppUpdate::sm_ownsInstall && IAppUpdate::sm_ownsInstall();
}

// The folders an update may write below: the data and cache folders, and the installation's own folders
// when this process owns the installation.
std::vector<std::string> updateRoots() {
    // These are static folders that initSearchPath fills in, so the list is only meaningful after
    // that. Both recovery and staging take their roots from here, which lets a later run restore
    // whatever an earlier one was allowed to write.
    std::vector<std::string> roots{std::string(ManifestFileEntry::sm_dataDir),
                                   std::string(ManifestFileEntry::sm_cacheDir)};
    if (ownsInstall()) {
        roots.emplace_back(ManifestFileEntry::sm_appDir);
        roots.emplace_back(ManifestFileEntry::sm_resourceDir);
    }
    return roots;
}

// The check start-up's update stage runs: an updater over the application's configuration.
class AppUpdateRun : public AppUpdateCheck {
public:
    explicit AppUpdateRun(const AConfigFile& config) : m_update(new IAppUpdate(config)) {}
    void Start() override { m_update->Start(); }
    bool Wait(int seconds, QXString<char>& message) override { return m_update->Wait(seconds, message); }
    // The cast carries the number over unchanged, so the two State enumerations must keep the same
    // values in the same order.
    State getState() const override { return static_cast<State>(m_update->state()); }
    int32_t getDefaultAction() const override { return IAppUpdate::getDefaultAction(); }
    int32_t getManifestCompareResult() const override { return m_update->compareResult(); }
    void StopPeering(bool wait) override { IAppUpdate::StopPeering(wait); }

private:
    CountedPointer<IAppUpdate> m_update;
};

} // namespace

// The order matters: the search path has to be registered before the update store can be fetched
// by name. Without a local store the state starts at kError, which lies past the last working
// state, so a run performs none of the update steps and ends with the error text.
IAppUpdate::IAppUpdate(const AConfigFile& config) {
    UpdateVerifier::configureKey(
        config.findValue("AppConfig", "UpdateSigningKey", IVariant(""), false).toString());
    initSearchPath(config);
    CountedPointer<AssetStore> store = AssetStoreMgr::fetchExistingStore(AssetStoreMgr::sm_UPDATE_FS_NAME);
    if (auto* local = dynamic_cast<LocalStore*>(store.get()); local && store->isLocalStore()) {
        // `store` gives up its reference when the constructor ends, so another is added for the
        // pointer kept in m_updateStore.
        SmartBody::dupl(local);
        m_updateStore = CountedPointer<LocalStore>(local);
    } else {
        QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "IAppUpdate(const AConfigFile&)",
               "updatefs is not configured as a local store");
        m_state = kError;
    }
}

// Unlike the other constructor, this one neither sets the signing key nor registers the search
// path. Both must have been set up earlier, or the store is not found here or the signature check
// fails later.
IAppUpdate::IAppUpdate(int priority) : m_priority(priority) {
    CountedPointer<AssetStore> store = AssetStoreMgr::fetchExistingStore(AssetStoreMgr::sm_UPDATE_FS_NAME);
    if (auto* local = dynamic_cast<LocalStore*>(store.get()); local && store->isLocalStore()) {
        SmartBody::dupl(local);
        m_updateStore = CountedPointer<LocalStore>(local);
    } else {
        QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "IAppUpdate(int)",
               "updatefs is not configured as a local store");
        m_state = kError;
    }
}

IAppUpdate::~IAppUpdate() = default;

// Registers the stores that updates come from, with the local one named first and peers added only
// when peering is allowed. It also sets the folders that manifest entries resolve against, which
// updateRoots, backupDir and run read afterwards.
void IAppUpdate::initSearchPath(const AConfigFile& config) {
    AssetStoreMgr::StoreConfig stores;
    stores.configuration = const_cast<AConfigFile*>(&config);
    stores.updateFsStoreType = "volume";
    stores.updateNetStoreType = NetApp::sm_AlwaysUseSendProxy == 1 ? "http" : "net";
    stores.updatePeerStoreType = "peer";
    QXString<char> names = "updatefs updatenet";
    if (NetApp::sm_allowPeering)
        names += " updatepeer";
    AssetStoreMgr::registerPath(kUpdatePath, names, stores);
    ManifestFileEntry::setDirectories(launchDir(), folder(OS_GetSystemAppDataDir),
                                      folder(OS_GetAppResourceDir), folder(OS_GetSystemAppCacheDir));
    QX_LOG(AppLog::kInfo, "IAppUpdate", "IAppUpdate", "IAppUpdate(AConfigFile)",
           "Using version 2 of the manifest code.");
}

void IAppUpdate::Start() {
    // A disabled update ends at once as kVersionOk. No run is marked as going on and no text is
    // queued, so Wait reports the check as over. The switch is read only here; setting it later
    // does not stop a run.
    if (sm_disableUpdate.load()) {
        setState(kVersionOk);
        return;
    }
    {
        // Marked before the work is submitted, so that a Wait that comes in first sees a run going
        // on even when the constructor already left the state at kError.
        QX::MutexLock hold(m_mutex);
        m_running = true;
    }
    // The extra reference is for the queued work, which calls run on this object possibly after
    // the caller has dropped its own pointer.
    SmartBody::dupl(this);
    auto* work = new IBackgroundWork(new FuncHandleM(this, &IAppUpdate::run), "IAppUpdate::Start", this);
    work->priority(m_priority);
    ThreadManager::GetThreadPolicy("AssetGroup")->submit(work);
}

void IAppUpdate::Cancel() {
    // The pointer is copied under the lock and the group stopped outside it, so progress and state
    // stay available meanwhile. Before the first group exists there is nothing to stop. A stopped
    // download shows up in downloadStep as a group that is not complete, which becomes kError.
    CountedPointer<AssetGroup> group;
    {
        QX::MutexLock hold(m_mutex);
        group = m_assetGroup;
    }
    if (group)
        group->Stop();
}

bool IAppUpdate::Wait(int seconds, QXString<char>& message) {
    // A run counts as going on until its final text was handed out, so that the last message a caller shows
    // is it.
    QX::MutexLock hold(m_mutex);
    // Texts are handed out in order, one per call. If none arrives in time, or only the state
    // changed, the latest text is repeated. With three texts queued after the run has ended, the
    // first two calls return true and the third returns false with the final text.
    if (m_untaken.empty())
        m_condition.wait(static_cast<unsigned long>(seconds), 0);
    if (m_untaken.empty()) {
        message = m_progressText;
    } else {
        message = m_untaken.front();
        m_untaken.pop_front();
    }
    return m_state < kComplete || m_running || !m_untaken.empty();
}

IAppUpdate::UpdateState IAppUpdate::state() const {
    QX::MutexLock hold(m_mutex);
    return m_state;
}

int IAppUpdate::compareResult() const {
    QX::MutexLock hold(m_mutex);
    return m_compareResult;
}

// Wakes a waiting caller too, although no text is queued: Wait then returns the latest text with
// its answer based on the new state.
void IAppUpdate::setState(UpdateState state) {
    QX::MutexLock hold(m_mutex);
    m_state = state;
    m_condition.broadcast();
}

QXString<char> IAppUpdate::getManifestName() {
    // The platform's default name is worked out on first use and kept, so each step of a run asks
    // for the same file.
    QX::MutexLock hold(m_mutex);
    if (m_manifestName.empty())
        ManifestFile::defaultManifestName(OS::GetPlatform(), m_manifestName);
    return m_manifestName;
}

void IAppUpdate::progress(const QXString<char>& text) {
    QX::MutexLock hold(m_mutex);
    m_progressText = text;
    // A caller that waits seldom (or never) does not make the queue grow: past a few texts the newest takes
    // the last place, so that the run's final text is always the last one handed out.
    if (m_untaken.size() < 32)
        m_untaken.push_back(text);
    else
        m_untaken.back() = text;
    QXString<char> name;
    stateToString(m_state, name);
    QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "progress", "State = " << name << ", msg = " << text);
    m_condition.broadcast();
}

void IAppUpdate::stateToString(UpdateState state, QXString<char>& out) {
    const auto value = static_cast<int32_t>(state);
    out = value >= 0 && value <= kError ? kStateTexts[value] : kStateTexts[kManualUpdate];
}

// Downloads are shut down before the path they search is unregistered. Both are shared by the
// whole process, so this affects every updater, not just one.
void IAppUpdate::StopPeering(bool wait) {
    Download_i::shutdown(wait ? 10 : 0);
    AssetStoreMgr::unregisterPath(kUpdatePath);
}

// Recovery at the start of a run and staging at its end must name the same folder; otherwise a
// half-finished update would not be found again.
QXString<char> IAppUpdate::backupDir() {
    return ManifestFileEntry::sm_cacheDir + "/backup";
}

void IAppUpdate::run() {
    // The whole run sits in one try block, so that an exception from any step becomes kError and
    // the closing lines below still execute. Without them, Wait would keep reporting a run in
    // progress.
    UpdateState state = this->state();
    try {
        // The folders the manifest resolves against (initSearchPath sets them from the system).
        const QXString<char> appDir = ManifestFileEntry::sm_appDir;
        const QXString<char> resourceDir = ManifestFileEntry::sm_resourceDir;
        // The directory is only logged; if it cannot be read the text is left empty.
        char cwd[4096] = "";
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            cwd[0] = 0;
        UPDATE_LOG(AppLog::kInfo, "Starting IAppUpdate in directory: " << cwd);

        // An update that a killed run left half in place goes back (or, once complete, is finished) first.
        if (!UpdateStaging::recover(std::string(backupDir()), updateRoots()))
            setState(kError);

        const QXString<char> manifestName = getManifestName();
        // The installed manifest belongs in the resource folder. One found only in the launch
        // folder is moved there, provided this process owns the installation, and the launch copy
        // is removed only once the new one is seen to exist. A failed copy therefore loses
        // nothing.
        const QXString<char> installedPath = resourceDir + "/" + manifestName;
        const QXString<char> launchPath = appDir + "/" + manifestName;
        if (launchPath != installedPath && !IFile::exists(installedPath) && IFile::exists(launchPath) &&
            ownsInstall() && IFile::copy(launchPath, installedPath, true) && IFile::exists(installedPath))
            IFile::remove(launchPath);

        m_installed.parseFile(installedPath);
        KeyAssetFile::checkServerRTFormatVersion(false, false);
        // Kept for the whole run: a server format newer than this program's runtime format is what
        // turns an otherwise current version into a manual update.
        const uint32_t serverFormat = KeyAssetFile::getServerRTFormatVersion();
        UPDATE_LOG(AppLog::kDebug, "Our version is " << m_installed.m_version << ", with a format version of "
                                                     << m_installed.m_format);
        UPDATE_LOG(AppLog::kDebug, "Manifest file is " << installedPath);
        AssetStoreMgr::defaultRuntimeVersion(m_installed.m_version);

        // Filled in by initializeUpdate and used by the later steps as the revision to fetch.
        unsigned latest = 0;
        // Each step reports by setting m_state, so it is read again on every turn. A full update
        // goes kInitialized, kPrepare, kDownload, kStaging, kComplete. Any state past kStaging
        // ends the loop, so an error set by the constructor or by the recovery above skips it
        // entirely.
        for (state = this->state(); state <= kStaging; state = this->state()) {
            switch (state) {
            case kInitialized:
                progress("Checking for updates...");
                setState(initializeUpdate(latest) ? kPrepare : kError);
                break;
            case kPrepare:
                prepareStep(m_installed.m_version, latest, serverFormat);
                break;
            case kDownload:
                UPDATE_LOG(AppLog::kDebug, "Downloading new files");
                // The exception is caught by this method's own handler, which logs it and sets
                // kError.
                if (!m_updateStore)
                    throw IException(static_cast<IException::Code>(4096), "No updatefs container configured");
                progress("Downloading new version...");
                downloadStep(latest, serverFormat);
                break;
            case kStaging:
                stageModern();
                // stageModern changes the state only when it fails, so finding kStaging unchanged
                // means that the commit succeeded.
                if (this->state() == kStaging)
                    setState(kComplete);
                break;
            default:
                setState(kError);
                break;
            }
        }
        UPDATE_LOG(AppLog::kDebug, "Finished state machine.");
    } catch (const IException& e) {
        UPDATE_LOG(AppLog::kNote, "Caught " << e << " in state " << int(this->state()));
        setState(kError);
    } catch (...) {
        UPDATE_LOG(AppLog::kNote, "Caught unknown exception in state " << int(this->state()));
        setState(kError);
    }
    // The store is let go with the run, and the state stays past kStaging. An updater therefore
    // serves one run; another check needs a new object.
    m_updateStore = nullptr;
    state = this->state();
    // Clearing m_running and queuing the final text happen under one lock. Otherwise a caller in
    // Wait could see the run over with an empty queue and stop before the final text. progress
    // locks m_mutex again, so the mutex must allow nested locking by its holder.
    QX::MutexLock hold(m_mutex);
    m_running = false;
    progress(state == kManualUpdate ? "An update is available, but a manual update is needed."
             : state == kError      ? "The update process encountered errors."
                                    : "Update process completed successfully.");
}

// Asks the hook if one is set, otherwise the supervisor, and falls back to the stores of the
// update path if that gives no answer. `latest` is meaningful only when the result is true; false
// makes the run end in kError.
bool IAppUpdate::initializeUpdate(unsigned& latest) {
    const QXString<char> manifest = getManifestName();
    bool found = false;
    try {
        if (sm_latestVersionQuery) {
            found = sm_latestVersionQuery(manifest, latest);
        } else {
            ISupervisor supervisor;
            ITime serverTime;
            supervisor.ping(serverTime, IVariant(""));
            found = supervisor.getAssetVer(manifest, "R", latest);
        }
    } catch (const IException& e) {
        // An unreachable server is not yet a failure: it only counts as no answer, which leads to
        // the fallback below.
        QX_LOG(AppLog::kWarning, "IAppUpdate", "IAppUpdate", "initializeUpdate", "Caught " << e);
        found = false;
    }
    if (const int pause = sm_pauseSeconds.load(); pause > 0)
        QX::Thread::sleep(static_cast<unsigned>(pause));
    if (!found) {
        QX_LOG(AppLog::kNote, "IAppUpdate", "IAppUpdate", "initializeUpdate",
               "Querying peer group for latest version");
        // The revision starts at 0 and is read back after the search, which is how the version
        // found reaches `latest`.
        FileVer ver(manifest, 0, 0);
        if (AssetStoreMgr::SearchAndDir(ver, kUpdatePath)) {
            latest = ver.revision;
            found = true;
        }
    }
    return found;
}

// Chooses among three ways on. With version 100 installed and 120 current, the manifest is fetched
// and kDownload follows. With 120 on both sides, a newer server format gives kManualUpdate, and
// anything else kVersionOk. An installed version above the current one is treated like an equal
// one.
void IAppUpdate::prepareStep(unsigned installed, unsigned latest, uint32_t serverFormat) {
    UPDATE_LOG(AppLog::kDebug, "This Version: " << installed << "  Current Version: " << latest);
    if (installed < latest) {
        progress("Getting list of updates...");
        CountedPointer<AssetGroup> group(new AssetGroup(kUpdatePath));
        {
            // Published under the lock so that Cancel, called from another thread, can stop this
            // download.
            QX::MutexLock hold(m_mutex);
            m_assetGroup = group;
        }
        const QXString<char> manifest = getManifestName();
        group->Add(manifest, latest);
        // The signature is fetched at the same revision as the manifest, since downloadStep checks
        // the two as a pair. If either is missing the update fails here.
        group->Add(manifest + ".sig", latest);
        group->DoWork();
        if (!group->FilesNotFound().empty()) {
            UPDATE_LOG(AppLog::kWarning, "Still lacking " << group->FilesNotFound().size() << " files");
            setState(kError);
        } else {
            setState(kDownload);
        }
        group->Reset();
    } else if (serverFormat > KeyAssetFile::GetRuntimeFormatVersion()) {
        setState(kManualUpdate);
        // The default action is process-wide, so this also changes what later checks do. Only
        // kUpdate is lowered to kSoft; an action already chosen otherwise is kept.
        if (getDefaultAction() == kUpdate)
            setDefaultAction(kSoft);
    } else {
        setState(kVersionOk);
        progress("Current version OK.");
    }
}

// Returns false only when the store has no such file. A file that is incomplete or read short
// still returns true with `readShort` set, so callers must test both before using the bytes.
bool IAppUpdate::readWhole(const FileVer& ver, std::string& bytes, bool& readShort) {
    readShort = false;
    CountedPointer<AssetFileHandle> handle = m_updateStore->open(ver, false);
    if (!handle)
        return false;
    const uint32_t size = handle->size();
    if (handle->bytesWritten() != size) {
        UPDATE_LOG(AppLog::kError, "Unexpected situation - manifest has "
                                       << handle->bytesWritten() << " while expected size was " << size);
        readShort = true;
    }
    bytes.assign(size, '\0');
    // An empty file needs no read and counts as whole. An error result is caught by the comparison
    // below as well: -1 becomes 4294967295 as an unsigned number, which differs from the size.
    const int32_t got = size == 0
                            ? 0
                            : handle->CheckedFileSeekRead(reinterpret_cast<unsigned char*>(bytes.data()),
                                                          int32_t(size), 0, "IAppUpdate-read-manifest");
    if (uint32_t(got) != size) {
        UPDATE_LOG(AppLog::kError, ver.name << " was read short: " << got << " of " << size << " bytes");
        readShort = true;
    }
    return true;
}

// Decides from the signed manifest whether there is anything to apply, whether it may be applied
// now, and which files to fetch. The checks run from the cheapest to the download itself, and each
// way out sets the state that ends the loop or leads to staging.
void IAppUpdate::downloadStep(unsigned latest, uint32_t serverFormat) {
    const QXString<char> manifest = getManifestName();
    std::string text;
    std::string signature;
    bool readShort = false;
    bool signatureShort = false;
    if (!readWhole(FileVer(manifest, latest, 0), text, readShort)) {
        UPDATE_LOG(AppLog::kError, "I thought I had the manifest");
        setState(kError);
        return;
    }
    if (readShort) {
        setState(kError);
        return;
    }
    // The signature is checked before the text is parsed, so nothing from an unsigned manifest
    // reaches the comparison, the paths or the download list.
    if (!readWhole(FileVer(manifest + ".sig", latest, 0), signature, signatureShort) || signatureShort ||
        !UpdateVerifier::verifyWithSigningKey(text.data(), text.size(), signature.data(), signature.size())) {
        UPDATE_LOG(AppLog::kError,
                   "The manifest of version " << latest << " is not signed by the deployment's update key");
        setState(kError);
        return;
    }
    m_newer.parse(QXString<char>(text.data(), text.size()));
    // Skipped entries are as bad as a parse error: applying the rest would install a version with
    // files missing, yet record it as complete.
    if (m_newer.m_parseError || m_newer.m_skippedEntries != 0) {
        UPDATE_LOG(AppLog::kError, "The manifest of version " << latest << " cannot be read");
        setState(kError);
        return;
    }
    // The five lists filled here drive everything that follows. Result 0 ends without changes, 1
    // replaces only the manifest itself, and any other value goes on to the file update.
    const int result = m_installed.compareWith(m_newer, m_newFiles, m_updatedFiles, m_ignoredFiles,
                                               m_removedFiles, m_orphanedFiles);
    {
        QX::MutexLock hold(m_mutex);
        m_compareResult = result;
    }
    const double now = nowSerial();
    // Take effective dates from 100 to 110. At 95 the files are only fetched in the background; at
    // 105 the update is applied if all of them are already local, and otherwise fetched in the
    // background; at 115 it is downloaded and applied right away.
    const bool notYetEffective = m_newer.m_maxEffectiveDate.serial() > now;
    const bool mayApplyEarly = m_newer.m_minEffectiveDate.serial() < now;
    const bool newerFormat = serverFormat > KeyAssetFile::GetRuntimeFormatVersion();
    auto manual = [this] {
        setState(kManualUpdate);
        if (getDefaultAction() == kUpdate)
            setDefaultAction(kSoft);
    };

    if (result == 1) {
        AssetStoreMgr::defaultRuntimeVersion(m_newer.m_version);
        ManifestFileEntry own;
        QXString<char> target = getManifestName();
        bool allowed = true;
        // The manifest's own entry says where it goes; without one it goes to the resource folder.
        // Either way a target in the installation's folders is written only when this process owns
        // them.
        if (m_newer.findManifestFile(own)) {
            target = own.fullPath();
            allowed = !isInstallFolder(own) || ownsInstall();
        } else {
            target = ManifestFileEntry::sm_resourceDir + "/" + target;
            allowed = ownsInstall();
        }
        bool copied = false;
        if (allowed && !target.empty())
            copied = copyFileFromAFH(m_updateStore->open(FileVer(manifest, latest, 0), false), target, false);
        // A copy that was not allowed or did not succeed is no error here: the check still ends in
        // kVersionOk, and a manual update is announced only after the manifest was replaced.
        if (copied && newerFormat)
            manual();
        else
            setState(kVersionOk);
        return;
    }
    if (result == 0) {
        if (newerFormat)
            manual();
        else
            setState(kVersionOk);
        return;
    }

    const UpdateAction action = getDefaultAction();
    // These actions leave the update to someone else, so the run stops before downloading any of
    // its files.
    if (action == kNotify || action == kIgnore || action == kFail) {
        setState(kManualUpdate);
        return;
    }
    if (action == kSoft) {
        setState(kManualUpdate);
        // Once the version is in effect, the process-wide action moves from kSoft to kNotify.
        // Until then it stays kSoft for the next check.
        if (!notYetEffective)
            setDefaultAction(kNotify);
        return;
    }

    // The update is recorded by its manifest taking the installed manifest's place; one that would land
    // elsewhere (or nowhere) leaves the installed version as it was, and every later check would fetch and
    // apply the same update again, restarting the program each time.
    const QXString<char> installedPath = ManifestFileEntry::sm_resourceDir + "/" + manifest;
    // The entry must exist, be marked as the manifest and resolve to exactly the path that run
    // reads at its start.
    const auto own = m_newer.m_files.find(manifest);
    if (own == m_newer.m_files.end() || own->second.m_fileClass != ManifestFileEntry::kManifest ||
        own->second.fullPath() != installedPath) {
        UPDATE_LOG(AppLog::kError, "The manifest of version "
                                       << latest << " does not take the place of the installed manifest "
                                       << installedPath);
        setState(kError);
        return;
    }

    // The manifest's own entry is the signed text just checked: its digest is that text's.
    for (auto* files : {&m_newFiles, &m_updatedFiles})
        for (auto& [name, entry] : *files)
            if (entry.m_fileClass == ManifestFileEntry::kManifest && name.compareTo(manifest) == 0 &&
                entry.m_version == latest)
                entry.m_sha256 = UpdateVerifier::sha256Hex(text.data(), text.size());

    // The files get a group of their own, which replaces the manifest's group as the one Cancel
    // stops.
    CountedPointer<AssetGroup> group(new AssetGroup(kUpdatePath));
    {
        QX::MutexLock hold(m_mutex);
        m_assetGroup = group;
    }
    // Looking into the store matters only in the early period, when the answer decides between
    // applying now and fetching ahead. The first file that is not local settles it and ends the
    // looking. Outside that period allLocal stays true untested, which is why it is read together
    // with mayApplyEarly.
    bool checkLocal = notYetEffective && mayApplyEarly;
    bool allLocal = true;
    for (auto* files : {&m_newFiles, &m_updatedFiles}) {
        const char* what = files == &m_newFiles ? " is a new file which must be downloaded."
                                                : " is an updated file which must be downloaded.";
        for (auto& [name, entry] : *files) {
            // Every entry needs a path and a digest before anything is downloaded; without them it
            // could be neither placed nor verified later.
            if (entry.fullPath().empty() || entry.m_sha256.empty()) {
                UPDATE_LOG(AppLog::kError,
                           name << (entry.m_sha256.empty() ? " carries no digest" : " has no path"));
                setState(kError);
                return;
            }
            UPDATE_LOG(AppLog::kDebug, name << " revision " << entry.m_version << what);
            group->Add(name, entry.m_version);
            if (checkLocal) {
                CountedPointer<AssetFileHandle> handle =
                    m_updateStore->open(FileVer(name, entry.m_version, 0), false);
                // A file that is only partly written counts as not local.
                if (!handle || handle->bytesWritten() != handle->size()) {
                    allLocal = false;
                    checkLocal = false;
                }
            }
        }
    }
    if (notYetEffective) {
        if (mayApplyEarly && allLocal) {
            UPDATE_LOG(AppLog::kDebug,
                       "All files in the not yet effective manifest are local, so go ahead and update.");
        } else {
            UPDATE_LOG(AppLog::kDebug, "All files in the not yet effective manifest are NOT yet local, so go "
                                       "ahead and download in the background.");
            AssetStoreMgr::defaultRuntimeVersion(m_newer.m_version);
            group->priority(sm_backgroundPriority.load());
            // Nothing waits for this download. The run ends as kVersionOk and the installed
            // version stays in use, while a later check in the early period can find the files
            // local and apply them.
            group->SubmitWorkAsync();
            setState(kVersionOk);
            return;
        }
    }
    group->DoWork();
    // The group's state is tested before its list of missing files, so that a cancelled download
    // is reported as interrupted.
    if (group->State() != AssetGroup::kComplete) {
        UPDATE_LOG(AppLog::kInfo, "Download interrupted");
        setState(kError);
        return;
    }
    if (!group->FilesNotFound().empty()) {
        QXString<char> report = "Update missing ";
        report += QXString<char>(std::to_string(group->FilesNotFound().size()).c_str());
        report += " files:\n";
        for (const FileVer& missing : group->FilesNotFound())
            report += "\t" + missing.name + " version " +
                      QXString<char>(std::to_string(missing.revision).c_str()) + "\n";
        QX_LOG(AppLog::kNote, "", "IAppUpdate", "start", report);
        setState(kError);
        return;
    }
    UPDATE_LOG(AppLog::kDebug, "Update download complete");
    setState(verifyDownloadedFiles() ? kStaging : kError);
}

// Hashes each new and updated file as it lies in the store and compares it with the manifest's
// digest. Since the manifest was signed, this ties every file's content to that signature. The
// first mismatch ends the check, so nothing is staged from a partly matching set.
bool IAppUpdate::verifyDownloadedFiles() {
    std::vector<unsigned char> buffer(65536);
    for (auto* files : {&m_newFiles, &m_updatedFiles})
        for (auto& [name, entry] : *files) {
            const FileVer ver(name, entry.m_version, 0);
            CountedPointer<AssetFileHandle> handle = m_updateStore->open(ver, false);
            bool ok = handle && handle->bytesWritten() == handle->size();
            UpdateVerifier::Sha256 hash;
            for (uint32_t offset = 0; ok && offset < handle->size();) {
                // Reads pieces of at most 65536 bytes, the buffer's size: a file of 150000 bytes
                // takes two full pieces and one of 18928. An empty file skips the loop and is
                // compared by the digest of no bytes.
                const int32_t want = int32_t(std::min<uint32_t>(65536, handle->size() - offset));
                ok = handle->CheckedFileSeekRead(buffer.data(), want, int32_t(offset), "IAppUpdate-verify") ==
                     want;
                // After a failed read the buffer does not hold the file's bytes, but `ok` is false
                // by then and rejects the file whatever the digest says.
                hash.update(buffer.data(), size_t(want));
                offset += uint32_t(want);
            }
            const QXString<char> hex = hash.hex();
            if (!ok || hex != entry.m_sha256) {
                UPDATE_LOG(AppLog::kError, "The downloaded file " << name << " revision " << entry.m_version
                                                                  << " does not match the manifest's digest");
                m_updateStore->remove(ver); // fetched again by the next check
                return false;
            }
        }
    return true;
}

// Hands every new, updated and removed file to one UpdateStaging and commits only if it accepted
// them all. Success leaves the state at kStaging for run to complete; each failure sets kError.
void IAppUpdate::stageModern() {
    const std::string backup(backupDir());
    if (!IDir::isdir(backup.c_str()) && !IDir::makeDir(backup.c_str())) {
        QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "stageModern",
               "Cannot create directory " << backup.c_str());
        setState(kError);
        return;
    }
    QX_LOG(AppLog::kNote, "IAppUpdate", "IAppUpdate", "stageModern", "Using backup dir: " << backup.c_str());
    for (auto& [name, entry] : m_ignoredFiles)
        QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "stageModern", "Ignoring: " << entry.fullPath());
    for (auto& [name, entry] : m_orphanedFiles)
        QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "stageModern", "Orphaning: " << entry.fullPath());

    UpdateStaging staging(backup);
    for (const std::string& root : updateRoots())
        staging.allowRoot(root);
    if (!ownsInstall()) {
        // A file of the installation's own folders then fails with the reason they are not proven ours.
        std::string reason =
            IAppUpdate::sm_installNotOwnedReason ? IAppUpdate::sm_installNotOwnedReason() : std::string();
        // A fallback, so that a refused file is always logged with some reason even when the hook
        // is unset or gives none.
        if (reason.empty())
            reason = "no manifest proves that the folder is the program's own";
        staging.refuseRoot(std::string(ManifestFileEntry::sm_appDir), reason);
        staging.refuseRoot(std::string(ManifestFileEntry::sm_resourceDir), reason);
    }
    bool ok = true;
    // Passes one file from the store to staging, along with its target path, its executable mark
    // and its digest. A file that is no longer in the store fails the whole update.
    auto place = [&](ManifestFileEntry& entry, const QXString<char>& name) {
        CountedPointer<AssetFileHandle> handle =
            m_updateStore->open(FileVer(name, entry.m_version, 0), false);
        if (!handle) {
            QX_LOG(AppLog::kWarning, "IAppUpdate", "IAppUpdate", "stageModern", "I thought I had " << name);
            return false;
        }
        return staging.addFile(*handle, std::string(entry.fullPath()), std::string(name),
                               entry.m_fileClass == ManifestFileEntry::kExecutable, entry.m_sha256);
    };
    for (auto& [name, entry] : m_newFiles) {
        if (!ok)
            break;
        progress("Adding new file: " + name);
        QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "stageModern",
               "Preparing to add new file: " << name);
        // A file listed as new may already exist on disk. That is only noted, and it goes through
        // the same placing as an updated one.
        if (!entry.fullPath().empty() && IFile::exists(entry.fullPath()))
            QX_LOG(AppLog::kNote, "IAppUpdate", "IAppUpdate", "stageModern",
                   "File was not new, will attempt an update for: " << name);
        ok = place(entry, name);
    }
    // Each loop tests `ok` first, so after one failure no further file is handed over and the
    // commit is skipped.
    for (auto& [name, entry] : m_updatedFiles) {
        if (!ok)
            break;
        progress("Copying file " + name);
        QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "stageModern", "Copying " << entry.fullPath());
        ok = place(entry, name);
    }
    // A removal without a path fails the update instead of being passed over, since the folder
    // would otherwise not match the manifest.
    for (auto& [name, entry] : m_removedFiles) {
        if (!ok)
            break;
        progress("Removing file " + name);
        ok =
            !entry.fullPath().empty() && staging.addRemoval(std::string(entry.fullPath()), std::string(name));
    }
    if (ok)
        ok = staging.commit();
    if (!ok) {
        progress("Rolling back changes due to error in update.");
        QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "stageModern",
               "Rolling back modifications due to error in update process.");
        setState(kError);
        return;
    }
    // The old revisions leave the store only after the commit. A failed update returns above and
    // keeps them.
    for (auto& [name, entry] : m_removedFiles) {
        QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "stageModern",
               "Removing from container: " << name);
        m_updateStore->remove(FileVer(name, entry.m_version, 0));
    }
}

bool IAppUpdate::copyFileFromAFH(CountedPointer<AssetFileHandle> handle, const QXString<char>& path,
                                 bool executable) {
    // A null handle is accepted and simply fails, so a caller can pass the result of opening a
    // store file without testing it first, as downloadStep does.
    if (!handle || path.empty())
        return false;
    QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "copyFileFromAFH",
           "Preparing to copy " << handle->size() << " byte from revision " << handle->revision()
                                << " to file " << path);
    if (!UpdateStaging::copyInto(*handle, std::string(path), executable)) {
        QX_LOG(AppLog::kError, "IAppUpdate", "IAppUpdate", "copyFileFromAFH",
               "Unable to copy " << path << ", # bytes = " << handle->size());
        return false;
    }
    QX_LOG(AppLog::kDebug, "IAppUpdate", "IAppUpdate", "copyFileFromAFH",
           "Finished copying " << path << ", # bytes = " << handle->size());
    return true;
}

// Clears the target, then moves `from` onto it. A missing `from` counts as success, although an
// existing `to` has been removed by then. Both paths must be on one file system, since rename does
// not move files across.
bool IAppUpdate::safeRename(const QXString<char>& from, const QXString<char>& to) {
    struct stat info {};
    // lstat looks at a symbolic link itself, so a dangling link at the target is noticed and
    // unlinked, and a link's destination is left alone. If the removal fails it is only logged,
    // and the rename decides the outcome.
    if (::lstat(to.c_str(), &info) == 0 && ::unlink(to.c_str()) != 0)
        QX_LOG(AppLog::kWarning, "IAppUpdate", "IAppUpdate", "safeRename",
               "Unable to remove " << to << " prior to rename: " << strerror(errno));
    if (::lstat(from.c_str(), &info) != 0)
        return true;
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    QX_LOG(AppLog::kWarning, "IAppUpdate", "IAppUpdate", "safeRename",
           "Unable to rename " << from << " to " << to << ": " << strerror(errno));
    return false;
}

// Registers a factory for the start-up check. It returns null, meaning no update check of this
// kind, when there is no configuration or no signing key.
void IAppUpdate::installCheck() {
    AppUpdateCheck::install([](QX::ConfigChain* config) -> std::unique_ptr<AppUpdateCheck> {
        if (!config)
            return nullptr;
        // Without the deployment's key no update could ever apply: the check of disabled updates stands.
        UpdateVerifier::configureKey(
            config->findValue("AppConfig", "UpdateSigningKey", IVariant(""), false).toString());
        if (!UpdateVerifier::signingKey().isSet()) {
            QX_LOG(AppLog::kNote, "IAppUpdate", "IAppUpdate", "installCheck",
                   "No update signing key is configured: automatic updates are off.");
            return nullptr;
        }
        return std::make_unique<AppUpdateRun>(*config);
    });
}

IAppUpdate::UpdateAction IAppUpdate::getDefaultAction() {
    return sm_defaultAction.load();
}

// Shared by all updaters in the process, and also called by the run itself when it lowers the
// action. The value is atomic, so it can be changed from another thread while a run is reading it.
void IAppUpdate::setDefaultAction(UpdateAction action) {
    sm_defaultAction.store(action);
}

bool IAppUpdate::getDisableUpdate() {
    return sm_disableUpdate.load();
}

void IAppUpdate::setDisableUpdate(bool disable) {
    sm_disableUpdate.store(disable);
}

void IAppUpdate::actionToString(UpdateAction action, QXString<char>& out) {
    const auto value = static_cast<int32_t>(action);
    // A value outside the named actions reads "unknown", so the table is never indexed past its
    // end.
    out = value >= kUpdate && value < kUnknown ? kUpdateActionTexts[value] : kUpdateActionTexts[kUnknown];
}

IAppUpdate::UpdateAction IAppUpdate::stringToAction(const QXString<char>& text) {
    // An empty setting means kUpdate, while a word that matches no action gives kUnknown. "Notify"
    // gives kNotify, as case is ignored.
    if (text.empty())
        return kUpdate;
    for (int32_t value = kUpdate; value < kUnknown; ++value)
        if (equalsIgnoringAsciiCase(text, kUpdateActionTexts[value]))
            return static_cast<UpdateAction>(value);
    return kUnknown;
}
