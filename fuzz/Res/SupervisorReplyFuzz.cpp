// Fuzz target for the "Supervisor" client's readers of the server's replies: the input's bytes are what the
// server sends back (a plain message), read by one of the client's commands. Only IException may come out
// (the catching commands let none out), never a crash or another exception. The graph streaming is the null
// one, so the graph-carrying commands stop at the graph.
//
// Input: one byte choosing the command, then the server's bytes.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Net/MemoryConnection.h"
#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Client/IResSuper.h"
#include "Utils/Files/FileVer.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

namespace {

// The client on an in-memory connection that replays the input.
class ReplayedSupervisor : public ISupervisor {
public:
    explicit ReplayedSupervisor(const CountedPointer<Connection>& connection) {
        m_useSpecificEndpoint = true;
        setConnection(connection);
    }
    void assertConnection() override {}
};

void runSupervisorCommand(ISupervisor& s, unsigned which) {
    std::list<KeyedRawData> items;
    std::map<unsigned int, OidSet> sets;
    MemStorage data(true);
    unsigned int checksum = 0, version = 0;
    bool upToDate = false;
    OidSet depends;
    QXString<char> text;
    switch (which) {
    case 0:
        s.getSchedule(1, items, sets);
        break;
    case 1: {
        CountedPointer<IAssetDesc> desc;
        s.getAssetDesc("a", "S", desc);
        break;
    }
    case 2:
        s.getAGDefinition(1, data, checksum, version, upToDate, depends);
        break;
    case 3:
        s.getAssetProject(1, text, data, checksum, version, upToDate, depends);
        break;
    case 4: {
        std::list<RawDataValidator> have;
        s.getAssetProjects(have, items);
        break;
    }
    case 5: {
        std::map<QXString<char>, unsigned int> oids;
        s.getProjectOids({"a"}, oids);
        break;
    }
    case 6: {
        OidSet ids;
        ids.insert(1);
        s.getCurriculumInfo(ids, sets);
        break;
    }
    case 7: {
        std::map<QXString<char>, CountedPointer<agapi::IJoinNode>> joins;
        s.getStartPoints(std::vector<unsigned int>{1}, joins, items);
        break;
    }
    case 8: {
        ITime a(0), b(0);
        s.getFileTimes("a", a, b);
        break;
    }
    case 9: {
        std::map<QXString<char>, FileVer> vers;
        s.getUniqueNameToFileVerMap(vers);
        break;
    }
    case 10: {
        std::list<QXString<char>> names;
        std::list<unsigned int> oids;
        s.getEntryPointList(0, names, oids);
        break;
    }
    case 11: {
        std::list<RawDataValidator> entries;
        ITime stamp(0);
        s.getUserEntryPoints(1, entries, stamp, sets);
        break;
    }
    case 12: {
        std::list<CountedPointer<IAssetDesc>> descs;
        s.findAssetDescs("a", descs);
        break;
    }
    case 13: {
        CountedPointer<agapi::IActivityGraph> graph;
        s.getCurriculum(1, graph);
        break;
    }
    case 14: {
        FileVer ver;
        s.getAssetFileVerWithUniqueName(ver, "a");
        break;
    }
    default:
        s.getGlobalManifestChecksum("a", text);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    CountedPointer<MemoryConnection> c(new MemoryConnection(data + 1, size - 1));
    ReplayedSupervisor supervisor(c);
    try {
        runSupervisorCommand(supervisor, data[0] % 16);
    } catch (const IException&) {
    }
    return 0;
}
