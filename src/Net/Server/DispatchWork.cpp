/*
 * Runs one request through its interface and settles the outcome: a reply, an exception sent back,
 * a not-found error, or nothing sent for a one-way call. start() and the static HandleRequest both
 * lead to handleRequest(), so queued and direct calls are answered alike. For a throttled reply
 * the filled request moves on to a ThrottleWork, which sends it after the delay. Whichever item
 * holds the ownership flag at its end deletes the request, and one statistics object serves all
 * items.
 */
#include "Net/Server/DispatchWork.h"

#include <chrono>
#include <thread>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace {

// Durations are wall-clock microseconds of a steady clock (the process clock would count processor time
// only, and none of a request that waits).
int64_t dispatchNowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

NetCmdStats DispatchWork::sm_commandStats;

// A null request or interface is accepted here; handleRequest() then answers false without
// dispatching.
DispatchWork::DispatchWork(const CountedPointer<Interface>& iface, Request* request, bool ownsRequest)
    : Work(false, 0), m_request(request), m_interface(iface),
      m_connection(request ? request->connection() : nullptr), m_ownsRequest(ownsRequest),
      m_created(dispatchNowMicroseconds()) {
    // The counted pointer was built from a borrowed raw pointer, so the reference it will release
    // is added here. Without it the connection's count would drop one too far.
    if (m_connection)
        SmartBody::dupl(m_connection.get());
    if (iface && request)
        priority(iface->getAsyncPriority(*request));
}

// The body runs before the members are released, so the connection is still referenced while an
// owned request is deleted.
DispatchWork::~DispatchWork() {
    if (m_ownsRequest)
        delete m_request;
}

void DispatchWork::start() {
    handleRequest();
}

bool DispatchWork::HandleRequest(CountedPointer<Interface>& iface, Request* request, bool ownsRequest) {
    // The counted pointer keeps the item alive for the call and releases it on return; an owned
    // request goes with it unless a throttled reply took it over.
    CountedPointer<DispatchWork> work(new DispatchWork(iface, request, ownsRequest));
    return work->handleRequest();
}

void DispatchWork::Metrics(VDictionary& out) {
    sm_commandStats.metrics(out);
}

void DispatchWork::ClearMetrics() {
    sm_commandStats.clear();
}

bool DispatchWork::handleRequest() {
    if (!m_request || !m_interface)
        return false;
    Request& r = *m_request;
    const int64_t started = dispatchNowMicroseconds();
    // Time between construction and this call: made at 1000 and started at 1400 gives 400
    // microseconds queued. For a direct call it is close to zero.
    const int64_t queued = m_created > 0 ? started - m_created : 0;
    const Endpoint& from = r.address();
    const QXString<char>& ifaceName = m_interface->name();
    // A copy, because the name is still needed after reset() and after the request may have passed
    // to another item.
    const QXString<char> command = r.command();
    if (ConnectionManager::sm_trace)
        QX_LOG(7, "Net", "DispatchWork", "HandleRequest",
               from.host << ":" << from.port << " " << ifaceName << "::" << command);

    DispatchResult result;
    bool handled = false;
    MetricStatRecord::ExceptionState state = MetricStatRecord::StateNone;
    try {
        // An interface that overrides only the one-argument dispatch leaves `result` at its
        // defaults, so nothing is throttled.
        handled = m_interface->dispatch(r, result);
        // Asked only after the interface declined, so an interface with its own "ping" takes
        // precedence. The argument is read and dropped; if reading it throws, the handlers below
        // answer as for any command.
        if (!handled && command == "ping") {
            IVariant payload;
            r >> payload;
            if (r.replyExpected()) {
                r.reset();
                r << ITime();
            }
            handled = true;
        }
    } catch (const IException& e) {
        if (r.replyExpected()) {
            // Drops reply values written before the throw, so the caller gets the exception alone.
            r.reset();
            r.setException(e);
            QX_LOG(5, "Net", "DispatchWork", "HandleRequest",
                   "Returning " << e << " to caller (" << from.host << ":" << from.port << ") while calling "
                                << ifaceName << "::" << command);
        } else {
            QX_LOG(5, "Net", "DispatchWork", "HandleRequest",
                   "Caught " << e << ", but " << ifaceName << "::" << command
                             << " is a one-way. From: " << from.host << ":" << from.port);
        }
        // A command that threw was still found: this keeps it out of the not-found branch and lets
        // the common path below record and answer it.
        handled = true;
        state = MetricStatRecord::StateException;
    } catch (...) {
        if (r.replyExpected()) {
            r.reset();
            r.setException(IException(static_cast<IException::Code>(1), "Unknown exception on server"));
            QX_LOG(3, "Net", "DispatchWork", "HandleRequest",
                   "Caught unknown exception while processing "
                       << ifaceName << "::" << command << " request from " << from.host << ":" << from.port
                       << "! Returning unknown exception to caller.");
        } else {
            QX_LOG(3, "Net", "DispatchWork", "HandleRequest",
                   "Caught unknown exception on one-way request " << ifaceName << "::" << command << " from "
                                                                  << from.host << ":" << from.port);
        }
        handled = true;
        state = MetricStatRecord::StateUnknown;
    }
    if (handled) {
        // Throttling overrides an exception state: a dispatch that sets throttle to 5 and then
        // throws is counted as throttled, and its exception is the reply that gets delayed.
        if (result.throttle > 0 || result.blacklist)
            state = MetricStatRecord::StateThrottled;
        // Taken before the reply is sent, so neither sending nor a throttle delay counts. Started
        // at 1400 and now 2000 gives 600.
        const int64_t duration = dispatchNowMicroseconds() - started;
        sm_commandStats.recordStat(ifaceName, command, static_cast<unsigned long>(duration),
                                   static_cast<unsigned long>(queued), state);
        // A one-way call has no reply to hold back, so a throttle wish affects only its recorded
        // state.
        if (!r.replyExpected())
            return true;
        if (result.throttle > 0 || result.blacklist) {
            if (result.throttle > 0) {
                QX_LOG(6, "Net", "DispatchWork", "HandleRequest",
                       "Throttling " << ifaceName << "." << command << " from " << from.host << ":"
                                     << from.port << " for " << result.throttle << " seconds");
                CountedPointer<ThreadPolicy> low = ThreadManager::GetThreadPolicy(cm_ThrottlePoolName);
                const bool owned = m_ownsRequest;
                // Ownership is given up before submit, since the new item may run and delete the
                // request at once on another thread. With both flags set it would be deleted
                // twice.
                m_ownsRequest = false;
                low->submit(new ThrottleWork(m_interface, m_request, owned, result.throttle));
                // The pointer now belongs to the other item; cleared, it makes a further
                // handleRequest() stop at its first check.
                if (owned)
                    m_request = nullptr;
            }
            if (result.blacklist)
                QX_LOG(4, "Net", "DispatchWork", "HandleRequest",
                       "Blacklisting is not implemented; not blocking "
                           << ifaceName << "." << command << " from " << from.host << ":" << from.port);
            return true;
        }
        r.respond();
        return true;
    }
    // Reached only when nothing handled the command. No statistics are recorded on this path, so
    // unknown names add no entries.
    StringStream text;
    text << ifaceName << "::" << command << " not found";
    const IException notFound(static_cast<IException::Code>(3075), text.str());
    if (r.replyExpected()) {
        r.reset();
        r.setException(notFound);
        r.respond();
        QX_LOG(6, "Net", "DispatchWork", "HandleRequest",
               "Creating " << notFound << " and returning to caller at " << from.host << ":" << from.port);
    } else {
        QX_LOG(5, "Net", "DispatchWork", "HandleRequest",
               "Creating " << notFound << ", but not returning a one-way." << from.host << ":" << from.port);
    }
    return false;
}

// Holds the interface and the connection as well as the request, so both outlive the wait even if
// the dispatching item is gone.
ThrottleWork::ThrottleWork(const CountedPointer<Interface>& iface, Request* request, bool ownsRequest,
                           int delaySeconds)
    : Work(false, 0), m_request(request), m_interface(iface),
      m_connection(request ? request->connection() : nullptr), m_ownsRequest(ownsRequest),
      m_delay(delaySeconds) {
    if (m_connection)
        SmartBody::dupl(m_connection.get());
}

ThrottleWork::~ThrottleWork() {
    if (m_ownsRequest)
        delete m_request;
}

// The sleep occupies the thread that runs the item: a delay of 5 keeps it for five seconds, which
// is why these items go to a policy of their own.
void ThrottleWork::start() {
    if (m_delay > 0)
        std::this_thread::sleep_for(std::chrono::seconds(m_delay));
    if (m_request)
        m_request->respond();
}
