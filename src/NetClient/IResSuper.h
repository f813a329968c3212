// IResSuper: the resource supervisor's client: the server's published runtime format version, which the asset
// files check against, and the asset-project calls (project oids and project data). The client side installs
// the real calls at start-up; until then every call throws IException (kNet), as an unreachable server does.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>

#include "Utils/Text/QXString.h"

class KeyedRawData;
class RawDataValidator;

// The asset-project calls of the resource supervisor. Each may throw IException.
class IResSuperProjects {
public:
    virtual ~IResSuperProjects() = default;
    // The oid of a project name; 0 when the server has none.
    virtual uint32_t getProjectOid(const QXString<char>& name) = 0;
    // Fills `oids` (name -> oid) when the answer is true; empties it when false.
    virtual bool getProjectOids(const std::set<QXString<char>>& names,
                                std::map<QXString<char>, uint32_t>& oids) = 0;
    // One entry per validator, in order, when the answer is true (an entry without data: the cached data is
    // current); `out` untouched when false.
    virtual bool getAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out) = 0;
};

class IResSuper {
public:
    using Query = std::function<uint32_t()>;

    // The runtime format version the server publishes. Throws IException (kNet) when no query is installed or
    // the server cannot be asked.
    static uint32_t getPubRTFormatVersion();
    // An empty query removes it.
    static void installPubRTFormatVersionQuery(Query query);

    // The asset-project calls, forwarded to the installed client; IException (kNet) when none is installed.
    static uint32_t getProjectOid(const QXString<char>& name);
    static bool getProjectOids(const std::set<QXString<char>>& names,
                               std::map<QXString<char>, uint32_t>& oids);
    static bool getAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out);
    // Not owned; it outlives every call. Null removes it.
    static void installProjects(IResSuperProjects* projects);
};
