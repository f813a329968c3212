// IAppUpdate: the application's self-update. It finds the latest version of the application's manifest (the
// server's "Supervisor" interface, else the peers of the search path "update"), brings the newer manifest and
// its signature into the update store "updatefs", checks the signature against the deployment's key
// (UpdateVerifier), compares the manifest with the installed one, downloads every new or changed file, checks
// each against the digest the signed manifest carries, and puts them in place all or nothing (UpdateStaging).
// Nothing downloaded is used before those checks: an unsigned or ill-signed manifest, a manifest read short,
// a manifest whose own entry would not take the installed manifest's place (the update could never be
// recorded, and would be applied again at every check), an entry without a digest, a file unlike its digest
// or an entry without a path ends the run in "error" with the installation untouched. Files of the launch and
// resource folders are written only when the installation proves it owns them (sm_ownsInstall, installed by
// the application).
//
// Also the process-wide settings: the default action taken when a newer version exists, with the texts by
// which the configuration names the actions, and the switch that turns automatic updates off. Network
// start-up sets them from the configuration before any updater runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "Res/Stores/AssetGroup.h"
#include "Utils/Files/ManifestFile.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class AConfigFile;
class AssetFileHandle;
class LocalStore;

class IAppUpdate : public MTNotificationSender, public CountedBody {
public:
    enum UpdateAction : int32_t {
        kUpdate = 0,  // "update": download and stage automatically
        kSoft = 1,    // "soft": a manual update is needed but not yet required
        kNotify = 2,  // "notify": a manual update is required
        kIgnore = 3,  // "ignore": an optional manual update
        kFail = 4,    // "fail": a manual update is required and the shell exits
        kUnknown = 5, // "unknown": no action of the list
    };

    enum UpdateState : int32_t {
        kInitialized = 0,
        kPrepare = 1,
        kDownload = 2,
        kStaging = 3,
        kComplete = 4,
        kVersionOk = 5,
        kManualUpdate = 6, // "<unknown>": an update exists but must be applied by hand
        kError = 7,
    };

    // State initialized, priority -1000; registers the search path "update" and the manifest folders, and
    // takes the store "updatefs" (state error when it is missing or not local). The configuration's
    // "UpdateSigningKey" (AppConfig) sets the signing key when given.
    explicit IAppUpdate(const AConfigFile& config);
    // State initialized with the given priority over the already registered store "updatefs".
    explicit IAppUpdate(int priority);
    ~IAppUpdate() override;

    // Runs the update as background work on the thread policy "AssetGroup" (or, updates disabled, sets
    // versionOk at once).
    virtual void Start();
    // Stops the update's asset group when there is one.
    virtual void Cancel();
    // The next progress text not yet handed out, in the order the run gave them, so that a caller shows every
    // stage however quickly the run passed it: waits up to `seconds` for one when none is waiting (an ended
    // run sends none, so the whole time passes; `message` is then the latest again); true while the run goes
    // on (until its final text was handed out).
    virtual bool Wait(int seconds, QXString<char>& message);
    virtual void initSearchPath(const AConfigFile& config);

    // The run itself, on the calling thread (what Start's work item calls).
    void run();

    UpdateState state() const;
    int compareResult() const;
    QXString<char> getManifestName();
    void progress(const QXString<char>& text);
    static void stateToString(UpdateState state, QXString<char>& out);
    // Stops serving downloads to peers and removes the search path "update".
    static void StopPeering(bool wait);

    // Writes the handle's whole content to `path`: a new file beside it renamed over it, mode 0755 when
    // `executable`, else 0644 under the umask. False, logged, on any failure.
    static bool copyFileFromAFH(CountedPointer<AssetFileHandle> handle, const QXString<char>& path,
                                bool executable);
    // Moves `from` to `to`, replacing `to`; true when `from` does not exist. No link is followed.
    static bool safeRename(const QXString<char>& from, const QXString<char>& to);
    // The backup folder: the caches folder + "/backup".
    static QXString<char> backupDir();
    // Makes start-up's update check an updater over the application's configuration, once a signing key is
    // configured (without one the check of disabled updates stays).
    static void installCheck();

    static UpdateAction getDefaultAction();
    static void setDefaultAction(UpdateAction action);
    static bool getDisableUpdate();
    static void setDisableUpdate(bool disable);

    // The action's text; "unknown" for a value outside the list.
    static void actionToString(UpdateAction action, QXString<char>& out);
    // The action whose text equals `text` without regard to case (nothing is trimmed); the empty text is
    // kUpdate, any other text kUnknown. A caller reading the configuration keeps its action on kUnknown.
    static UpdateAction stringToAction(const QXString<char>& text);

    static inline std::atomic<UpdateAction> sm_defaultAction{kUpdate};
    static inline std::atomic<bool> sm_disableUpdate{false};
    static inline std::atomic<int> sm_backgroundPriority{-10000};

    // Whether the launch and resource folders are the installation's own (the application installs the
    // proof its file maintenance uses); without it only the data and caches folders are written.
    static inline std::function<bool()> sm_ownsInstall;
    // Why they are not (the application's file maintenance names the manifest missing or wrong), for the
    // failure of a file the update would write there; empty: not known.
    static inline std::function<std::string()> sm_installNotOwnedReason;
    // Replaces the question to the server's "Supervisor" interface (tests); empty: ask the server.
    static inline std::function<bool(const QXString<char>& manifest, unsigned& latest)> sm_latestVersionQuery;
    // Seconds waited after asking the server for the latest version (1).
    static inline std::atomic<int> sm_pauseSeconds{1};

    // Filled by the comparison; read after the run.
    ManifestFile::EntryMap m_newFiles, m_updatedFiles, m_ignoredFiles, m_removedFiles, m_orphanedFiles;

protected:
    void setState(UpdateState state);
    bool initializeUpdate(unsigned& latest);
    void prepareStep(unsigned installed, unsigned latest, uint32_t serverFormat);
    void downloadStep(unsigned latest, uint32_t serverFormat);
    bool readWhole(const FileVer& ver, std::string& bytes, bool& short_);
    bool verifyDownloadedFiles();
    void stageModern();

    mutable QX::Mutex m_mutex;
    QX::Condition m_condition{m_mutex};
    UpdateState m_state = kInitialized;
    CountedPointer<AssetGroup> m_assetGroup;
    int m_compareResult = 0;
    CountedPointer<LocalStore> m_updateStore;
    int m_priority = -1000;
    QXString<char> m_progressText;
    std::deque<QXString<char>> m_untaken; // progress texts Wait has not handed out yet
    QXString<char> m_manifestName;
    bool m_running = false; // Start submitted a run that has not yet given its final text
    ManifestFile m_installed;
    ManifestFile m_newer;
};
