// SelfHealing: the background repair of the local copies of the curriculum and its content. When the control
// file "SelfHealing.ini" asks for it ("Control"/"Start"), it reloads every curriculum's entry points, then
// every graph definition they depend on (and those the definitions depend on), then every asset project and
// its assets. Its progress is kept in the same file ("Control"/"Stage", the "Definitions" and "Projects"
// sections), committed after every step, so that a repair that was stopped resumes where it stopped at the
// next start.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <set>

#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Api/OidSet.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/System/OS.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/SmartBody.h"

class IAssetDownload;

class SelfHealing : public Work {
public:
    // What the repair uses of the routing cache, the asset projects, the downloads and the system. The
    // defaults call the real services; tests install their own.
    struct Services {
        std::function<bool(std::list<KeyedRawData>& entryPoints)> loadAllEntryPoints;
        // Fetches one graph definition without decoding it, adding what it depends on to `dependents`.
        std::function<bool(unsigned int oid, OidSet& dependents)> loadDefinition;
        std::function<bool(std::set<QXString<char>>& names)> loadProjects;
        std::function<bool(const QXString<char>& name)> isProjectLoaded;
        // The oids of every asset project, from the root project "/"; false when "/" is not loaded.
        std::function<bool(OidSet& projects)> rootProjectOids;
        std::function<bool(unsigned int oid, QXString<char>& name)> projectName;
        // A download of the project's assets under the work name; null when none can be made.
        std::function<CountedPointer<IAssetDownload>(const QXString<char>& project,
                                                     const QXString<char>& name)>
            projectDownload;
        std::function<void(OS::MemInfoEx& info)> memoryInfo;
    };

    SelfHealing();
    ~SelfHealing() override;

    // Starts a repair on the thread policy "healing" when the control file asks for one, enough memory is
    // free and the policy is idle; true when one was submitted.
    static bool CheckForWork();
    // Installs CheckForWork as the runtime's check (SelfHealingCheck.h).
    static void install();

    // The stage machine, on the policy's thread.
    void start() override;

    bool getEntryPoints();
    bool getDefinitions();
    bool getProjects();

    int32_t stage() const { return m_stage; }

    // Tests: replace the services (an empty function keeps the real one), and the control file's path.
    static void useServices(const Services& services);
    static void useControlFile(const QXString<char>& path);

    static const QXString<char> cm_sectionName;
    static const QXString<char> cm_definitionName;
    static const QXString<char> cm_projectName;
    static QX::Mutex sm_mutex;
    static Guard<ConfigFile> sm_config;
    static int sm_objCount;
    static bool sm_inProcess;

private:
    static Services services();
    static QXString<char> controlFile();
    static ConfigFile* openControlFile();

    int32_t m_stage = 0;
};
