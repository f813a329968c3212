#include "NetClient/IResSuper.h"

#include <mutex>

#include "Utils/Values/IException.h"

namespace {

std::mutex s_resSuperQueryMutex;
IResSuper::Query& resSuperQuery() {
    static IResSuper::Query* query = new IResSuper::Query;
    return *query;
}

} // namespace

uint32_t IResSuper::getPubRTFormatVersion() {
    Query query;
    {
        std::lock_guard<std::mutex> hold(s_resSuperQueryMutex);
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
