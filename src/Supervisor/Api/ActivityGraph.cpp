/*
 * Holds the process-wide choice of streaming service and a fallback whose every operation throws.
 * Streaming calls fetch the service through current() each time, so an install takes effect from
 * the next call.
 */
#include "Supervisor/Api/ActivityGraph.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace agapi {

AGNode::~AGNode() = default;
IActivityGraph::~IActivityGraph() = default;
IJoinNode::~IJoinNode() = default;

namespace {

// Stands in until the curriculum engine installs its streaming: no graph can be written or read.
class NullAGStreamService : public AGStreamService {
public:
    void streamIn(Request&, const CountedPointer<AGNode>&) override { fail(); }
    void streamOut(Request&, CountedPointer<AGNode>&) override { fail(); }
    void streamOut(Storage&, CountedPointer<AGNode>&) override { fail(); }

private:
    [[noreturn]] static void fail() {
        throw IException(IException::kGeneral, "AGStreamService: no activity-graph streaming installed");
    }
};

NullAGStreamService s_nullAGStreamService;
// Holds a borrowed pointer; nothing here deletes the service, not even when another replaces it.
std::atomic<AGStreamService*> s_agStreamService{nullptr};

} // namespace

void AGStreamService::install(AGStreamService* service) {
    s_agStreamService.store(service);
}

AGStreamService& AGStreamService::current() {
    AGStreamService* service = s_agStreamService.load();
    // Null selects the throwing fallback, so callers get a usable reference without a check.
    return service ? *service : s_nullAGStreamService;
}

} // namespace agapi
