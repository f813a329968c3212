/*
 * Runs the repair as a resumable stage machine whose memory is the control file. CheckForWork()
 * decides whether to submit an item, and start() then walks the stages from the number saved under
 * "Stage". Each stage commits its own number before it works and its results as they come, so a
 * false return leaves a file from which the next run can continue. The objects share one
 * ConfigFile through sm_config, counted by sm_objCount, and sm_inProcess admits one repair at a
 * time. Where both locks are needed, sm_mutex is taken before s_healingSettingsMutex.
 */
#include "Supervisor/Cache/SelfHealing.h"

#include <map>
#include <optional>
#include <vector>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Packs/IAssetDownload.h"
#include "Res/Projects/IAssetProject.h"
#include "Supervisor/Api/SelfHealingCheck.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

const QXString<char> SelfHealing::cm_sectionName("Control");
const QXString<char> SelfHealing::cm_definitionName("Definitions");
const QXString<char> SelfHealing::cm_projectName("Projects");
QX::Mutex SelfHealing::sm_mutex;
// Opened by the first live object and dropped with the last. The running item is itself counted,
// so the stages can use it without holding sm_mutex.
Guard<ConfigFile> SelfHealing::sm_config;
int SelfHealing::sm_objCount = 0;
// Set and cleared by start() under sm_mutex. While it is true CheckForWork() returns before
// touching sm_config, which the stages are then changing.
bool SelfHealing::sm_inProcess = false;

namespace {

constexpr unsigned int kHealingInvalidOid = 0xFFFFFFFF;

// Guards the two settings below. No code that holds it takes sm_mutex, which keeps the lock order
// one-way.
QX::Mutex s_healingSettingsMutex;
SelfHealing::Services s_healingServices;
QXString<char> s_healingControlFile("SelfHealing.ini");

SelfHealing::Services realHealingServices() {
    SelfHealing::Services real;
    real.loadAllEntryPoints = [](std::list<KeyedRawData>& out) {
        return CSuperCache::LoadAllEntryPoints(out);
    };
    real.loadDefinition = [](unsigned int oid, OidSet& dependents) {
        // The definition is dropped when the lambda returns; the caller gets only the success flag
        // and the added dependents.
        CountedPointer<IActivityGraphDefinition> definition;
        return CSuperCache::LoadDeferred(0, oid, definition, dependents, false);
    };
    real.loadProjects = [](std::set<QXString<char>>& names) { return IAssetProject::Load(names, true); };
    real.isProjectLoaded = [](const QXString<char>& name) { return IAssetProject::IsLoaded(name); };
    real.rootProjectOids = [](OidSet& projects) {
        CountedPointer<IAssetProject> root = IAssetProject::Find("/");
        if (!root || !root->loaded())
            return false;
        root->addDependentOids(projects);
        return true;
    };
    real.projectName = [](unsigned int oid, QXString<char>& name) {
        return IAssetProject::FindName(oid, name);
    };
    real.projectDownload = [](const QXString<char>& project, const QXString<char>& name) {
        std::list<CountedPointer<IAssetDesc>> assets;
        IAssetDesc::GetProjectAssets(project, assets);
        return IAssetDownloadFactory::CreateLooseDownload(assets, name);
    };
    real.memoryInfo = [](OS::MemInfoEx& info) { OS::GetMemoryInfo(info); };
    return real;
}

// A decimal number of at most 32 bits written as this class writes it (no sign, no leading zero), nothing
// else: the control file is outside data, and a key must name its entry exactly when it is written back.
std::optional<unsigned int> healingNumber(const QXString<char>& text) {
    // Leading zeros must be refused: "007" would load as 7 and be marked done under "7", leaving
    // "007" at false to be picked again in every round of getDefinitions().
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Ten digits can still exceed 32 bits: "4294967295" passes, "4294967296" does not. The sum
    // itself cannot overflow, because ten digits fit easily in 64 bits.
    if (value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<unsigned int>(value);
}

// A number kept in the control file: absent gives `def`; a value that is no such number gives nothing.
std::optional<unsigned int> healingValue(ConfigFile& config, const QXString<char>& section, const char* key,
                                         unsigned int def) {
    const IVariant value = config.findValue(section, key, IVariant(), false);
    if (value.isNull())
        return def;
    // A negative number wraps here, so -1 becomes 4294967295; start() turns it back into a
    // negative stage and rejects it.
    if (value.type() == IVariant::kInt32)
        return static_cast<unsigned int>(value.toInt32());
    return healingNumber(value.toString());
}

QXString<char> healingDecimal(unsigned int value) {
    QXString<char> text;
    text.sprintf(16, "%u", value);
    return text;
}

QXString<char> healingWorkName(const QXString<char>& project) {
    QXString<char> name("SelfHealing: ");
    name += project;
    return name;
}

} // namespace

SelfHealing::SelfHealing() : Work(false, 0) {
    QX::MutexLock hold(sm_mutex);
    // Only the step from 0 to 1 opens the file. If that fails, objects created while the first one
    // lives do not try again.
    if (++sm_objCount == 1 && !sm_config)
        sm_config = openControlFile();
}

SelfHealing::~SelfHealing() {
    QX::MutexLock hold(sm_mutex);
    if (--sm_objCount == 0)
        sm_config = nullptr;
}

ConfigFile* SelfHealing::openControlFile() {
    // Failure to open becomes null, not an exception: CheckForWork() then sees no request, and
    // start() ends at stage 5.
    try {
        return new ConfigFile(controlFile(), true);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Supervisor", "SelfHealing", "SelfHealing",
               "While trying to open SelfHealing.ini, caught " << e);
        return nullptr;
    }
}

SelfHealing::Services SelfHealing::services() {
    // Starts from the real services and replaces just those with a non-empty substitute. The
    // caller gets its own copy, so it can run long calls without the settings lock, and a later
    // useServices() does not alter a copy already taken.
    Services real = realHealingServices();
    QX::MutexLock hold(s_healingSettingsMutex);
    const Services& mine = s_healingServices;
    if (mine.loadAllEntryPoints)
        real.loadAllEntryPoints = mine.loadAllEntryPoints;
    if (mine.loadDefinition)
        real.loadDefinition = mine.loadDefinition;
    if (mine.loadProjects)
        real.loadProjects = mine.loadProjects;
    if (mine.isProjectLoaded)
        real.isProjectLoaded = mine.isProjectLoaded;
    if (mine.rootProjectOids)
        real.rootProjectOids = mine.rootProjectOids;
    if (mine.projectName)
        real.projectName = mine.projectName;
    if (mine.projectDownload)
        real.projectDownload = mine.projectDownload;
    if (mine.memoryInfo)
        real.memoryInfo = mine.memoryInfo;
    return real;
}

void SelfHealing::useServices(const Services& services) {
    QX::MutexLock hold(s_healingSettingsMutex);
    s_healingServices = services;
}

void SelfHealing::useControlFile(const QXString<char>& path) {
    QX::MutexLock hold(s_healingSettingsMutex);
    s_healingControlFile = path;
}

QXString<char> SelfHealing::controlFile() {
    QX::MutexLock hold(s_healingSettingsMutex);
    return s_healingControlFile;
}

void SelfHealing::install() {
    supapi::installSelfHealingCheck(&SelfHealing::CheckForWork);
}

bool SelfHealing::CheckForWork() {
    QX::MutexLock hold(sm_mutex);
    if (sm_inProcess)
        return false;
    bool wanted = false;
    if (sm_config) {
        wanted = sm_config->findValue(cm_sectionName, "Start", IVariant(false), false).toBool();
    } else {
        // With no live object there is no shared file, so a temporary one is opened for this
        // question and closed at the end of the block.
        Guard<ConfigFile> reading(openControlFile());
        if (reading)
            wanted = reading->findValue(cm_sectionName, "Start", IVariant(false), false).toBool();
    }
    if (!wanted)
        return false;

    OS::MemInfoEx memory;
    services().memoryInfo(memory);
    // Total memory must be above 64 MiB (67108864 bytes) and available memory above 48 MiB
    // (50331648 bytes); exactly 64 or 48 MiB is refused.
    if (memory.totalPhysical < 0x4000001ull || memory.availablePhysical < 0x3000001ull) {
        QX_LOG(AppLog::kNote, "Supervisor", "SelfHealing", "CheckForWork",
               "Not enough free RAM to perform SelfHealing. " << memory.availablePhysical << " bytes free.");
        return false;
    }

    // The constructor locks sm_mutex again on this same thread, so the mutex has to be recursive.
    auto* work = new SelfHealing();
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("healing");
    // A busy policy or one with waiting work gets no second item; the one just made is released
    // below instead.
    if (policy && policy->numberWorking() == 0 && policy->numberWaiting() == 0) {
        policy->submit(work);
        return true;
    }
    SmartBody::release(work);
    return false;
}

void SelfHealing::start() {
    {
        QX::MutexLock hold(sm_mutex);
        if (!sm_config || sm_inProcess) {
            m_stage = 5;
            return;
        } else {
            // A stage that is no number does nothing, like any stage this machine does not know.
            m_stage = static_cast<int32_t>(healingValue(*sm_config, cm_sectionName, "Stage", 0).value_or(5));
            // A stored number above 2147483647 turns negative in the cast: 4294967295 becomes -1
            // and so ends as 5.
            if (m_stage < 0)
                m_stage = 5;
            sm_inProcess = true;
        }
    }
    // Stages 0 to 3 do work, 4 means complete and 5 means stopped. Stage 5 stays in memory only;
    // the file keeps the number of the stage that stopped, which is where the next run enters.
    while (m_stage >= 0 && m_stage <= 3) {
        switch (m_stage) {
        case 0:
            m_stage = 1;
            break;
        case 1:
            m_stage = getEntryPoints() ? 2 : 5;
            break;
        case 2:
            m_stage = getDefinitions() ? 3 : 5;
            break;
        case 3:
            m_stage = getProjects() ? 4 : 5;
            break;
        }
    }
    // Erasing "Control" also removes "Start", so a finished repair is not requested again. After
    // stage 5 nothing is erased, and both the request and the progress remain.
    if (m_stage == 4) {
        sm_config->erase(cm_sectionName);
        sm_config->erase(cm_definitionName);
        sm_config->erase(cm_projectName);
        sm_config->commit();
    }
    // Cleared after the last commit, so CheckForWork() cannot read the shared file while it is
    // still being written.
    QX::MutexLock hold(sm_mutex);
    sm_inProcess = false;
}

bool SelfHealing::getEntryPoints() {
    ConfigFile& config = *sm_config;
    config.insert(cm_sectionName, "Stage", IVariant(1u));
    config.commit();
    std::list<KeyedRawData> entryPoints;
    // The old "Definitions" section is erased only after this load succeeds, so a failure here
    // costs no recorded progress.
    if (!services().loadAllEntryPoints(entryPoints))
        return false;
    config.erase(cm_definitionName);
    config.commit();
    OidSet dependents;
    for (const KeyedRawData& entry : entryPoints)
        dependents.insert(entry.m_dependencies.begin(), entry.m_dependencies.end());
    // False means still to be loaded and true means loaded. The set has already merged oids that
    // several entry points share.
    for (unsigned int oid : dependents)
        config.insert(cm_definitionName, healingDecimal(oid), IVariant(false));
    config.commit();
    return true;
}

bool SelfHealing::getDefinitions() {
    ConfigFile& config = *sm_config;
    const Services use = services();
    config.insert(cm_sectionName, "Stage", IVariant(2u));
    config.commit();
    // Seeding the set with the invalid oid sends unreadable keys down the same path as failed
    // loads. It lasts for this call only, so an entry left in the file by an interruption is tried
    // again next time.
    std::set<unsigned int> failed{kHealingInvalidOid};
    for (;;) {
        // A missing or empty section leaves nothing to load: the stage has finished.
        const VDictionary* section = config.findSection(cm_definitionName);
        if (!section)
            return true;
        // Keys and oids are gathered first and acted on after the loop, because erasing or
        // inserting would change the section being walked.
        std::vector<QXString<char>> skipped;
        std::set<unsigned int> todo;
        for (const auto& [key, value] : *section) {
            if (value.toBool())
                continue;
            // A key that is no object id counts as the invalid one: skipped and erased like a failed load.
            const unsigned int oid = healingNumber(key).value_or(kHealingInvalidOid);
            if (failed.count(oid)) {
                QX_LOG(AppLog::kWarning, "Supervisor", "SelfHealing", "getDefinitions",
                       "Skipping " << key << ", oid = " << oid);
                skipped.push_back(key);
            } else {
                todo.insert(oid);
            }
        }
        for (const QXString<char>& key : skipped) {
            QX_LOG(AppLog::kDebug, "Supervisor", "SelfHealing", "getDefinitions", "Erasing " << key);
            config.erase(cm_definitionName, key);
        }
        if (!skipped.empty())
            config.commit();
        // Failed definitions have been erased by now, so they do not keep the stage from
        // finishing.
        if (todo.empty())
            return true;
        OidSet dependents;
        bool interrupted = false;
        for (unsigned int oid : todo) {
            if (serviceInterrupt()) {
                QX_LOG(AppLog::kDebug, "Supervisor", "SelfHealing", "getDefinitions",
                       "serviceInterrupt is true, stopping LoadDeferred's.");
                interrupted = true;
                break;
            }
            if (use.loadDefinition(oid, dependents)) {
                config.insert(cm_definitionName, healingDecimal(oid), IVariant(true));
                for (unsigned int dependent : dependents) {
                    const QXString<char> key = healingDecimal(dependent);
                    // Entries already true must stay true, or definitions that depend on each
                    // other would be reloaded for ever. Say 7 needs 9 and 9 needs 7: round one
                    // sets 7 to true and adds 9 as false, round two loads 9 and leaves 7 alone,
                    // and round three finds nothing to do.
                    if (!config.findValue(cm_definitionName, key.c_str(), IVariant(false), false).toBool())
                        config.insert(cm_definitionName, key, IVariant(false));
                }
                config.commit();
            } else {
                failed.insert(oid);
            }
        }
        if (interrupted)
            return false;
    }
}

bool SelfHealing::getProjects() {
    ConfigFile& config = *sm_config;
    const Services use = services();
    config.insert(cm_sectionName, "Stage", IVariant(3u));
    config.commit();

    // In this section 0 means listed, 1 loaded and 2 downloaded. The entry "/" also tells whether
    // the list is complete, so a missing, zero or unreadable value fetches the list again.
    if (healingValue(config, cm_projectName, "/", 0).value_or(0) == 0) {
        std::set<QXString<char>> root{"/"};
        if (!use.loadProjects(root)) {
            QX_LOG(AppLog::kWarning, "Supervisor", "SelfHealing", "getProjects",
                   "Unable to retrieve projectList from server. Cannot finish Self Healing process.");
            return false;
        }
        OidSet projects;
        if (use.rootProjectOids(projects)) {
            for (unsigned int oid : projects) {
                QXString<char> name;
                // A project whose name is not known cannot be loaded by name: it is left out.
                if (use.projectName(oid, name) && !name.empty())
                    config.insert(cm_projectName, name, IVariant(0u));
            }
            // Marked in the same commit as the names, so a stop before it leaves "/" unmarked and
            // the list is built again.
            config.insert(cm_projectName, "/", IVariant(1u));
            config.commit();
        }
    }
    if (serviceInterrupt())
        return false;

    // Returns copies of the keys, since the callers insert into the section while going through
    // them. An entry whose value is no number matches no range and is left as it is.
    auto keysAt = [&config](unsigned int low, unsigned int high) {
        std::vector<QXString<char>> keys;
        const VDictionary* section = config.findSection(cm_projectName);
        if (!section)
            return keys;
        for (const auto& [key, value] : *section) {
            const std::optional<unsigned int> state = value.type() == IVariant::kInt32
                                                          ? std::optional<unsigned int>(value.toInt32())
                                                          : healingNumber(value.toString());
            if (state && *state >= low && *state <= high)
                keys.push_back(key);
        }
        return keys;
    };

    // Entries at 1 are loaded again too: they come from a run that stopped before their assets
    // were downloaded. Those at 2 are finished.
    const std::vector<QXString<char>> toLoad = keysAt(0, 1);
    if (!toLoad.empty()) {
        std::set<QXString<char>> names(toLoad.begin(), toLoad.end());
        // If the whole batch fails, each project is still judged alone: when two of three turn out
        // to be loaded, those two go to 1 and the third keeps its number.
        const bool ok = use.loadProjects(names);
        for (const QXString<char>& key : toLoad)
            if (ok || use.isProjectLoaded(key))
                config.insert(cm_projectName, key, IVariant(1u));
        config.commit();
    }
    if (serviceInterrupt())
        return false;

    bool error = false;
    for (const QXString<char>& key : keysAt(1, 1)) {
        CountedPointer<IAssetDownload> download = use.projectDownload(key, healingWorkName(key));
        if (!download)
            continue;
        download->Download(-50000);
        bool interrupted = false;
        for (;;) {
            // Completion is tested before interruption, so a download that has already finished is
            // not given up because of a stop request.
            if (download->isDownloaded() || download->isError())
                break;
            if (serviceInterrupt() || download->isShuttingDown()) {
                interrupted = true;
                break;
            }
            download->WaitForLowPriorityCompletion(5);
        }
        // Tested again after the loop, so a download that completes just as the interruption
        // arrives is still recorded as 2.
        if (download->isDownloaded()) {
            config.insert(cm_projectName, key, IVariant(2u));
            config.commit();
        } else if (download->isError()) {
            // One failed download does not stop the others. The project stays at 1 and the stage
            // returns false, so the next run resumes at stage 3 and tries it again.
            error = true;
        }
        if (interrupted)
            return false;
    }
    return !error;
}
