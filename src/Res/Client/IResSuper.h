// IResSuper: the client proxy of the server's "Supervisor" interface: asset descriptors and versions, asset
// projects, graph definitions, start points, curriculum information, file times, the published runtime
// format version and the global manifest checksum. One method per command; each builds one Request, sends it
// on the proxy's connection and reads the reply. Every method blocks until the reply is read or the exchange
// fails. ISupervisor adds the commands that carry whole activity graphs.
//
// The commands differ in their time-out, whether they wait for a reply and what a false flag leaves in the
// outputs; one table (commandTable) holds those facts, and the methods read their row from it.
//
// The static ask* entry points serve the asset layer: by default they ask the server through a proxy made for
// the call; a test (or a tool without network) may install its own answers instead.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Net/Client/IClient.h"
#include "Supervisor/Api/ActivityGraph.h"
#include "Supervisor/Api/OidSet.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AuthToken;
class IAssetDesc;
class ITime;
class KeyedRawData;
class RawDataValidator;
class Request;
struct FileVer;

// The asset-project calls as the asset layer asks them. Each may throw IException.
class IResSuperProjects {
public:
    virtual ~IResSuperProjects() = default;
    virtual uint32_t getProjectOid(const QXString<char>& name) = 0;
    virtual bool getProjectOids(const std::set<QXString<char>>& names,
                                std::map<QXString<char>, uint32_t>& oids) = 0;
    virtual bool getAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out) = 0;
    // The server's descriptor of an asset; false when it has none.
    virtual bool getAssetDesc(const QXString<char>& /*name*/, const QXString<char>& /*type*/,
                              CountedPointer<IAssetDesc>& /*desc*/) {
        return false;
    }
};

class IResSuper : public IClient {
public:
    enum ParallelParam : unsigned char { kSerial = 0, kParallel = 1 };

    // What a command's Request does besides its arguments.
    enum class FlagRule {
        kNone,        // no flag, or nothing to leave
        kUntouched,   // a false flag leaves the outputs as they were
        kEmptied,     // a false flag empties the outputs
        kCaught,      // IException is caught and logged; the flag read so far is returned
        kCaughtFalse, // IException is caught and logged; false is returned
    };
    static constexpr int cm_defaultTimeout = -2; // leave the Request's own time-out
    static constexpr int cm_noTimeout = -1;      // read the reply without a waiting step
    struct Command {
        const char* method;
        const char* command; // empty for methods without a command of their own
        int timeout;         // seconds, cm_defaultTimeout or cm_noTimeout
        bool oneWay;
        FlagRule rule;
    };
    // Every command of IResSuper and ISupervisor, in slot order.
    static const std::vector<Command>& commandTable();
    // The row of a command name; IException kNotFound for an unknown one.
    static const Command& commandRow(const char* command);

    IResSuper();
    ~IResSuper() override;

    virtual bool getSchedule(unsigned int user, std::list<KeyedRawData>& items,
                             std::map<unsigned int, OidSet>& sets);
    virtual bool getSchedule(const AuthToken& token, std::list<KeyedRawData>& items,
                             std::map<unsigned int, OidSet>& sets);
    virtual bool getAssetDesc(const QXString<char>& name, const QXString<char>& type,
                              CountedPointer<IAssetDesc>& desc);
    virtual bool getAssetVer(const QXString<char>& name, const QXString<char>& type, unsigned int& version);
    virtual bool setAssetVer(const QXString<char>& name, const QXString<char>& type, unsigned int version);
    virtual bool getAGDefinition(unsigned int oid, MemStorage& data, unsigned int& checksum,
                                 unsigned int& version, bool& upToDate, OidSet& depends);
    virtual bool getAssetProject(unsigned int oid, QXString<char>& name, MemStorage& data,
                                 unsigned int& checksum, unsigned int& version, bool& upToDate,
                                 OidSet& depends);
    virtual bool getAssetProjects(std::list<RawDataValidator>& have, std::list<KeyedRawData>& items);
    virtual unsigned int getProjectOid(const QXString<char>& project);
    virtual bool getProjectOids(const std::set<QXString<char>>& projects,
                                std::map<QXString<char>, unsigned int>& oids);
    virtual bool getCurriculumInfo(const OidSet& ids, std::map<unsigned int, OidSet>& info);
    virtual bool getStartPoints(const std::vector<unsigned int>& ids, std::list<KeyedRawData>& items);
    virtual bool publishAssetDescs(std::list<CountedPointer<IAssetDesc>>& descs);
    virtual bool publishAssetDesc(CountedPointer<IAssetDesc>& desc);
    virtual bool publishFileTimes(const QXString<char>& name, const ITime& first, const ITime& second);
    virtual bool getFileTimes(const QXString<char>& name, ITime& first, ITime& second);
    virtual bool getUniqueAssetName(const QXString<char>& name, unsigned int number, QXString<char>& unique);
    virtual bool getAssetFileVerWithUniqueName(FileVer& fileVer, const QXString<char>& unique);
    virtual bool getUniqueNameToFileVerMap(std::map<QXString<char>, FileVer>& fileVers);
    virtual bool deletePublishedAsset(const QXString<char>& name);
    virtual bool assignCurriculum(unsigned int a, unsigned int b, unsigned int c);
    virtual bool assignStartPoint(unsigned int a, unsigned int b, unsigned int c);
    virtual void getEntryPointList(int selector, std::list<QXString<char>>& names,
                                   std::list<unsigned int>& oids);
    virtual void getUnusedEntryPointList(std::list<QXString<char>>& names, std::list<unsigned int>& oids);
    virtual void getCurriculumPackageList(std::list<QXString<char>>& names, std::list<unsigned int>& oids);
    virtual void deleteCurriculum(unsigned int a, unsigned int b);
    virtual void deleteCurriculumEx(unsigned int a, const OidSet& ids, ParallelParam mode);
    virtual void flushAppCache();
    virtual void wipeAppCache();
    virtual bool getUserEntryPoints(unsigned int user, std::list<RawDataValidator>& entries, ITime& stamp,
                                    std::map<unsigned int, OidSet>& sets);
    virtual void findAssetDescs(const QXString<char>& pattern, std::list<CountedPointer<IAssetDesc>>& descs);
    virtual unsigned int getPubRTFormatVersion();
    virtual bool updatePubRTFormatVersion(unsigned int version, const QXString<char>& text,
                                          const AuthToken& token, bool flag);
    virtual bool getGlobalManifestChecksum(const QXString<char>& manifest, QXString<char>& checksum);

    // The asset layer's entry points: the installed answers when there are any, else a proxy for the call.
    using Query = std::function<uint32_t()>;
    static uint32_t askPubRTFormatVersion();
    static uint32_t askProjectOid(const QXString<char>& name);
    static bool askProjectOids(const std::set<QXString<char>>& names,
                               std::map<QXString<char>, uint32_t>& oids);
    static bool askAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out);
    static bool askAssetDesc(const QXString<char>& name, const QXString<char>& type,
                             CountedPointer<IAssetDesc>& desc);
    // An empty query removes it.
    static void installPubRTFormatVersionQuery(Query query);
    // Not owned; it outlives every call. Null removes it.
    static void installProjects(IResSuperProjects* projects);

protected:
    // A new request for the row's command, the connection asserted first.
    Request* begin(const Command& row);
    // Sets the row's time-out (unless it came first) and sends; a one-way row reads nothing.
    virtual void exchange(const Command& row, Request& r, bool timeoutSet = false);
    // The validated fetch of "getAGDefn" and "getAssetProject"; `name` is read only when not null.
    bool validatedFetch(const Command& row, unsigned int oid, QXString<char>* name, MemStorage& data,
                        unsigned int& checksum, unsigned int& version, bool& upToDate, OidSet& depends);
    // Switches TCP keep-alive on the request's connection, for the long publishing exchanges.
    static void keepAlive(Request& r, bool on);
};

class ISupervisor : public IResSuper {
public:
    ISupervisor();
    ~ISupervisor() override;

    bool getStartPoints(const std::vector<unsigned int>& ids, std::list<KeyedRawData>& items) override;
    // The root of the received graph; IException 3076 (outputs untouched) when it is no activity graph.
    virtual bool getCurriculum(unsigned int oid, CountedPointer<agapi::IActivityGraph>& graph);
    // The start points as join nodes by name; IException 9218 when an item's root is no join (earlier joins
    // stay in the map).
    virtual bool getStartPoints(const std::vector<unsigned int>& ids,
                                std::map<QXString<char>, CountedPointer<agapi::IJoinNode>>& joins,
                                std::list<KeyedRawData>& items);
    // 4294967295 without any request when the graph is null.
    virtual unsigned int publishCurriculum(CountedPointer<agapi::IActivityGraph>& graph, bool flag);
    virtual unsigned long long dbPublishCurriculum(unsigned long long id, const QXString<char>& a,
                                                   const QXString<char>& b, QXString<char>& text);
};
