// The generated curriculum of the Supervisor benchmarks: 1,000 activities (a subject of 10 topics of 100
// activities; before every activity a decision on the learner's data), with null actions or with one scene
// each ("Proj.S<topic>_<n>"), and a learner loaded over it whose data lives in memory only.
#pragma once

#include <unistd.h>

#include <fstream>
#include <list>
#include <map>
#include <string>

#include "Net/Wire/Request.h"
#include "NetClient/ICachedObject.h"
#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Support/BenchScratch.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/IThreadMessage.h"

namespace benchcurriculum {

// Generates a routing INI text, imports it once for each action kind, packs the resulting node
// graph into gzipped request bytes and hands those bytes out as a learner's entry point.
// freshLearner is the way in: it records the wanted kind in loadedActions, and benchEntryPoints
// reads that kind when called and takes the matching bytes from entryPointBytes. The kind is
// shared by the whole process, so the latest call to freshLearner decides it, while bytes already
// made are kept for reuse.
constexpr int kTopics = 10;
constexpr int kActivitiesPerTopic = 100;
constexpr unsigned kBenchLearner = 42;

enum class Actions { Null, Scenes };

// Sections refer to one another by name: Entry leads to Course, whose definition starts at T0,
// whose own definition starts at T0.d0. From there the chain runs T0.a0, T0.d1, T0.a1 and so on to
// T0.a99. The caller gets the path and has to delete the file.
inline std::string writeCurriculum(Actions actions) {
    std::string nameText = benchsupport::tmpDir() + "/supervisor_bench_XXXXXX";
    // mkstemp writes the final name over the X characters, so it needs this writable buffer; the
    // pointer is good only as long as nameText lives unchanged.
    char* name = nameText.data();
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << "[Entry]\ntype = start\nname = Main\nfollower = Course\n\n";
    out << "[Course]\ntype = Subject\nname = Course\ndefinition = Course.def\n\n";
    out << "[Course.def]\nname = Course\nstartPoints = Course.start\ndefault = First\n\n";
    out << "[Course.start]\ntype = start\nname = First\nfollower = T0\n\n";
    for (int t = 0; t < kTopics; ++t) {
        const std::string topic = "T" + std::to_string(t);
        out << "[" << topic << "]\ntype = Topic\nname = " << topic << "\ndefinition = " << topic << ".def\n";
        // The last topic names no follower, because no section T10 is written; the course ends
        // with T9.
        if (t + 1 < kTopics)
            out << "follower = T" << t + 1 << "\n";
        out << "\n[" << topic << ".def]\nname = " << topic << "\nstartPoints = " << topic
            << ".start\ndefault = First\n\n";
        out << "[" << topic << ".start]\ntype = start\nname = First\nfollower = " << topic << ".d0\n\n";
        for (int a = 0; a < kActivitiesPerTopic; ++a) {
            const std::string id = topic + "." + std::to_string(a);
            out << "[" << topic << ".d" << a << "]\ntype = Decision\nname = d" << a << "\nrules = " << id
                << ".hi " << id << ".lo\naliases = level:Learner.level@\n\n";
            // The threshold cycles through 0 to 6. With the level of 4 that freshLearner stores,
            // activity 10 has 10 % 7 = 3 and the criterion holds, while activity 11 has 4 and it
            // fails, leaving the default rule. Both rules lead to the same activity, so the level
            // changes the work of deciding but not the path.
            out << "[" << id << ".hi]\ntype = criteria\ncriteria = {level} > " << a % 7
                << "\nfollower = " << topic << ".a" << a << "\n\n";
            out << "[" << id << ".lo]\ntype = criteria\ncriteria = default\nfollower = " << topic << ".a" << a
                << "\n\n";
            out << "[" << topic << ".a" << a << "]\ntype = Activity\nname = a" << a
                << "\ndefinition = " << topic << ".a" << a << ".def\n";
            if (a + 1 < kActivitiesPerTopic)
                out << "follower = " << topic << ".d" << a + 1 << "\n";
            out << "\n[" << topic << ".a" << a << ".def]\nname = a" << a << "\n";
            if (actions == Actions::Scenes)
                out << "action = scene\nscene = Proj.S" << t << "_" << a << "\n";
            else
                out << "action = null\nnull = none\n";
            out << "autoDone = false\n\n";
        }
    }
    // The stream is closed as the function returns, so the caller finds the complete text on disk.
    return std::string(name);
}

// Keeps the learner's data in memory: loads nothing, saves nowhere.
class MemoryObject : public ICachedObject {
public:
    // Gives a new dictionary on each call, so nothing written into one turns up in a later load.
    CountedPointer<VDictionary> load(unsigned int, bool) override {
        return CountedPointer<VDictionary>(new VDictionary);
    }
    void save(unsigned int, const QXString<char>&, const IVariant&) override {}
    void commit(bool) override {}
    static ICachedObject* make(const AuthToken&, const QXString<char>&, const char*) {
        return new MemoryObject;
    }
};

class BenchSession : public superengine::Session {
public:
    // Carries the same number that freshLearner passes to CSupervisor::instance, so session and
    // learner agree.
    std::optional<AuthToken> token() override { return AuthToken(kBenchLearner, "bench"); }
};

// The gzipped entry point of the curriculum, as the routing cache holds it (made once per kind).
inline const ByteString& entryPointBytes(Actions actions) {
    // References to std::map elements survive later insertions, so a caller may keep the returned
    // bytes while the other kind is being made.
    static std::map<Actions, ByteString> made;
    auto found = made.find(actions);
    if (found != made.end())
        return found->second;
    CSupervisor::createFactories();
    const std::string file = writeCurriculum(actions);
    CountedPointer<AGNode> entry = AGIniParser::importIni(file.c_str(), "Entry");
    unlink(file.c_str());
    Request out("I", "c");
    IAGStreamRequest::streamIn(out, entry);
    out.makeHeaderFinal(false);
    MemStorage packed(true);
    {
        // The stream has to be closed before packed is read, or the end of the gzip data could be
        // missing from the copy.
        GzipStorage gz(packed, 6);
        gz.Write(out.buffer().m_buffer.data(), static_cast<unsigned>(out.buffer().m_buffer.size()));
        gz.Close();
    }
    return made[actions] = packed.m_buffer;
}

// benchEntryPoints is installed as a plain function with a fixed signature and cannot be handed
// the kind, so it is passed through this static.
inline Actions& loadedActions() {
    static Actions actions = Actions::Null;
    return actions;
}

// Ignores the learner number and appends one entry, leaving whatever the list already holds.
inline unsigned int benchEntryPoints(unsigned int, std::list<KeyedRawData>& out) {
    out.emplace_back();
    out.back().set(entryPointBytes(loadedActions()), RawDataValidator(1, 0, 1), OidSet());
    return CSuperCache::Loaded;
}

// A freshly loaded learner whose first activity has begun.
inline CountedPointer<CSupervisor> freshLearner(Actions actions = Actions::Null) {
    // Static because install receives its address and the session must still exist after this
    // function returns.
    static BenchSession session;
    superengine::Session::install(&session);
    ICachedObject::install(&MemoryObject::make);
    loadedActions() = actions;
    CSupervisor::installEntryPointSource(&benchEntryPoints);
    CSupervisor::installEngine();
    // Drops the instance left by an earlier call before asking for one, so that a repeated call
    // does not continue a walk already under way.
    CSupervisor::releaseInstance(kBenchLearner);
    CountedPointer<CSupervisor> s = CSupervisor::instance(kBenchLearner);
    s->Load();
    // Has to come before the first activity is run: the decision T0.d0 stands in front of it and
    // reads this value through its level alias.
    s->GetData()->setData("Learner", "level", IVariant(4));
    s->NI_RunFirstActivity();
    IThreadMessage::ProcessQueue();
    return s;
}

} // namespace benchcurriculum
