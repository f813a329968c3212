// Fuzz target for the self-healing control file. The input is written as the control file and a repair runs
// over it with stand-in services: the entry points depend on the oids 1 to 3, each loaded definition depends
// on its oid plus one up to 8, oids divisible by 5 fail, the root project lists two projects and every
// download completes at once. The file is read back after the repair, as the next start would.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/Cache/SelfHealing.h"
#include "Support/FuzzSupport.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Log/AppLog.h"

namespace {

const std::string& healingFuzzFile() {
    static const std::string file = fuzzsupport::makeTempFolder("healing_fuzz_") + "/SelfHealing.ini";
    return file;
}

class HealingFuzzDownload : public IAssetDownload {
public:
    void Download(int) override {}
    bool isDownloaded() const override { return true; }
    bool isError() const override { return false; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override {}
    void WaitForLowPriorityCompletion(int) override {}
};

SelfHealing::Services healingFuzzServices() {
    SelfHealing::Services fake;
    fake.loadAllEntryPoints = [](std::list<KeyedRawData>& out) {
        out.emplace_back();
        out.back().m_dependencies.insert({1u, 2u, 3u});
        return true;
    };
    fake.loadDefinition = [](unsigned int oid, OidSet& dependents) {
        if (oid % 5 == 0)
            return false;
        if (oid < 8)
            dependents.insert(oid + 1);
        return true;
    };
    fake.loadProjects = [](std::set<QXString<char>>&) { return true; };
    fake.isProjectLoaded = [](const QXString<char>&) { return true; };
    fake.rootProjectOids = [](OidSet& projects) {
        projects.insert(100);
        projects.insert(101);
        return true;
    };
    fake.projectName = [](unsigned int oid, QXString<char>& name) {
        name = oid == 100 ? "Reading" : "Maths";
        return true;
    };
    fake.projectDownload = [](const QXString<char>&, const QXString<char>&) {
        return CountedPointer<IAssetDownload>(new HealingFuzzDownload());
    };
    fake.memoryInfo = [](OS::MemInfoEx& info) {
        info.totalPhysical = 1ull << 32;
        info.availablePhysical = 1ull << 31;
    };
    return fake;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool ready = [] {
        AppLog::setMaxLogLevel(-1);
        SelfHealing::useControlFile(healingFuzzFile().c_str());
        SelfHealing::useServices(healingFuzzServices());
        return true;
    }();
    (void)ready;
    {
        std::ofstream out(healingFuzzFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    {
        CountedPointer<SelfHealing> work(new SelfHealing());
        work->start();
    }
    ConfigFile again(QXString<char>(healingFuzzFile().c_str()), false);
    again.findValue("Control", "Stage", IVariant(), false);
    return 0;
}
