/*
 * Forwards the static calls to whatever the client side has installed: a function for the format
 * version and an object for the project calls. One mutex guards both slots, and it is held only
 * while a slot is read or replaced, never during the forwarded call.
 */
#include "NetClient/IResSuper.h"

#include <mutex>

#include "Utils/Values/IException.h"

namespace {

std::mutex s_resSuperQueryMutex;
// Allocated on first use and never deleted, so it can be used during static initialisation and
// still exists while other statics are destroyed at exit.
IResSuper::Query& resSuperQuery() {
    static IResSuper::Query* query = new IResSuper::Query;
    return *query;
}

IResSuperProjects* s_resSuperProjects = nullptr;

// The pointer is copied under the lock and used after it is released. Installing null therefore
// does not stop a call that already has the pointer.
IResSuperProjects& resSuperProjects() {
    IResSuperProjects* projects = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_resSuperQueryMutex);
        projects = s_resSuperProjects;
    }
    if (!projects)
        throw IException(IException::kNet, "IResSuper: no connection to the resource supervisor");
    return *projects;
}

} // namespace

uint32_t IResSuper::getPubRTFormatVersion() {
    Query query;
    {
        std::lock_guard<std::mutex> hold(s_resSuperQueryMutex);
        // The copy lets the query run unlocked: a slow server does not block an install, and a
        // query that itself installs another does not deadlock on the non-recursive mutex.
        query = resSuperQuery();
    }
    if (!query)
        throw IException(IException::kNet, "IResSuper: no connection to the resource supervisor");
    return query();
}

void IResSuper::installPubRTFormatVersionQuery(Query query) {
    std::lock_guard<std::mutex> hold(s_resSuperQueryMutex);
    resSuperQuery() = std::move(query);
}

uint32_t IResSuper::getProjectOid(const QXString<char>& name) {
    return resSuperProjects().getProjectOid(name);
}

bool IResSuper::getProjectOids(const std::set<QXString<char>>& names,
                               std::map<QXString<char>, uint32_t>& oids) {
    return resSuperProjects().getProjectOids(names, oids);
}

bool IResSuper::getAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out) {
    return resSuperProjects().getAssetProjects(validators, out);
}

void IResSuper::installProjects(IResSuperProjects* projects) {
    std::lock_guard<std::mutex> hold(s_resSuperQueryMutex);
    s_resSuperProjects = projects;
}
