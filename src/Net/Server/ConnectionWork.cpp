/*
 * Serves the requests of one connection on a pool thread. start loops: it waits for data or checks
 * for it, takes the connection's lock and calls processRequest, then decides whether to go round
 * again; at the end it gives the connection back to the ConnectionManager. processRequest passes
 * the connection to a raw handler, or reads a request, finds its interface and has DispatchWork
 * run it here or on another pool. It reports back through keepWorking, m_nothingWaiting and
 * m_handlerDeclined, which steer the loop and the hand-back.
 */
#include "Net/Server/ConnectionWork.h"

#include <exception>
#include <memory>

#include "Net/Server/DispatchWork.h"
#include "Net/Server/Interface.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionLock.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

ConnectionWork::ConnectionWork(const CountedPointer<Connection>& connection, bool (*rawHandler)(Connection*),
                               bool keepWorking, ThreadPolicy* policy)
    : Work(keepWorking, 0), m_connection(connection), m_policy(policy), m_rawHandler(rawHandler),
      m_wait(kWaitSeconds) {}

ConnectionWork::~ConnectionWork() = default;

bool ConnectionWork::defaultRawHandler(Connection* connection) {
    QX_LOG(3, "Net", "ConnectionWork", "defaultRawHandler", "Disconnecting socket!");
    connection->disconnect();
    return false;
}

// Adds shutdown to the base class's conditions, so a worker that keeps its connection leaves the
// loop once the manager is gone or sm_done is set.
bool ConnectionWork::continueWorking() {
    if (!Work::continueWorking())
        return false;
    return ConnectionManager::instance() != nullptr && !ConnectionManager::sm_done;
}

// Lets a worker started for one request take further ones without a trip through the manager.
// served counts only these extra passes, so the worker makes at most kFollowingRequests + 1 passes
// in all.
bool ConnectionWork::followingRequestReady(int& served) {
    if (m_rawHandler || keepWorking() || served >= kFollowingRequests)
        return false;
    if (!ConnectionManager::instance() || ConnectionManager::sm_done || !m_connection ||
        !m_connection->valid())
        return false;
    // Holds a reference to the looked-up policy while the bare pointer below is in use.
    CountedPointer<ThreadPolicy> looked;
    if (!m_policy)
        looked = ThreadManager::GetThreadPolicy(ConnectionManager::sm_strThrPolName);
    ThreadPolicy* policy = m_policy ? m_policy : looked.get();
    // An unknown policy counts as having others queued, so the worker does not hold a thread
    // waiting when the load cannot be told.
    const bool othersQueued = !policy || policy->numberWaiting() != 0;
    // With others waiting it does not wait: the protocol check of the next pass looks at what is already
    // there and ends the serving when nothing is.
    if (!othersQueued && !m_connection->waitForData(0, kFollowingWaitMicroseconds))
        return false;
    ++served;
    return true;
}

// No exception of the serving loop leaves this method: the inner handlers catch what
// processRequest throws, the outer ones what waiting or locking throws. In both cases control
// still reaches the hand-back at the end.
void ConnectionWork::start() {
    try {
        int served = 0;
        bool failed = false;
        do {
            // Cleared on each pass, so that only the latest protocol check can end the serving.
            m_nothingWaiting = false;
            if (!m_connection || !m_connection->valid()) {
                // Ends the loop in both modes: continueWorking sees the flag, and
                // followingRequestReady rejects the invalid connection itself.
                keepWorking(false);
            } else if (!keepWorking() || m_connection->waitForData(m_wait, 0)) {
                // A worker for one request was started because the socket is readable: it only checks that
                // under the lock, never waits there holding a pool thread. Requests are checked by the
                // protocol check itself, which looks only at the bytes already waiting; a raw handler is
                // called when the socket is readable.
                ConnectionLock hold(m_connection);
                if (!m_rawHandler || m_connection->waitForData(0, 0)) {
                    try {
                        processRequest();
                    } catch (const IException& e) {
                        QX_LOG(6, "Net", "ConnectionWork", "start", "Caught " << e << " from processRequest");
                        keepWorking(false);
                        // Clearing keepWorking is not enough to stop: followingRequestReady serves
                        // exactly the workers whose keepWorking is false, so this flag has to keep
                        // it from being asked.
                        failed = true;
                    } catch (...) {
                        QX_LOG(3, "Net", "ConnectionWork", "start", "unknown exception in processRequest");
                        keepWorking(false);
                        failed = true;
                    }
                }
            }
        } while (continueWorking() || (!failed && !m_nothingWaiting && followingRequestReady(served)));
    } catch (const IException& e) {
        keepWorking(false);
        QX_LOG(7, "Net", "ConnectionWork", "start", "Caught " << e);
    } catch (const std::exception& e) {
        keepWorking(false);
        QX_LOG(4, "Net", "ConnectionWork", "start", "Caught std::exception " << e.what());
    } catch (...) {
        keepWorking(false);
        QX_LOG(3, "Net", "ConnectionWork", "start",
               "Caught Unknown Exception while working with connection.");
    }
    // A separate try block, so a failure in serving does not skip the hand-back and a failure in
    // the hand-back does not reach the pool thread.
    try {
        ConnectionManager* manager = ConnectionManager::instance();
        // A handler that declined the connection ends its service in both modes: a pooled connection is not
        // watched again (an invalid one is still removed).
        const bool keptOut = m_handlerDeclined && m_connection && m_connection->valid();
        // The manager is notified after failed serving too, and also of a connection that has
        // become invalid. Only shutdown or a declined, still valid connection skips it.
        if (manager && !ConnectionManager::sm_done && !keptOut)
            manager->notify(m_connection);
        else
            keepWorking(false);
    } catch (const IException& e) {
        QX_LOG(7, "Net", "ConnectionWork", "start (connManager.notify)", "Caught " << e);
    } catch (...) {
        QX_LOG(3, "Net", "ConnectionWork", "start (connManager.notify)",
               "Caught Unknown Exception while notifying connection manager of avaible connection.");
    }
}

// Runs under the connection lock that start holds. Early returns free the request through its
// unique_ptr; once it is released, DispatchWork has it.
void ConnectionWork::processRequest() {
    if (m_rawHandler) {
        if (!m_rawHandler(m_connection.get())) {
            keepWorking(false);
            m_handlerDeclined = true;
        }
        return;
    }
    auto request = std::make_unique<Request>(m_connection.get());
    try {
        // Tells two negative answers apart: no bytes yet, which is harmless, and bytes that do not
        // begin a request, which end the connection.
        bool nothing = false;
        if (!request->isQXRequestWaiting(nothing)) {
            if (nothing) {
                // Stops a worker started for one request; one that keeps working goes back to
                // waiting for data.
                m_nothingWaiting = true; // read meanwhile, or no following request yet
                return;
            }
            // Both branches disconnect; the first also logs it, for a connection that still tests
            // as alive.
            if (m_connection->testConnection())
                defaultRawHandler(m_connection.get());
            else
                m_connection->disconnect();
            keepWorking(false);
            return;
        }
    } catch (const IException& e) {
        QX_LOG(7, "Net", "ConnectionWork", "processRequest", "callback.done() #2: caught " << e);
        keepWorking(false);
        return;
    } catch (...) {
        QX_LOG(3, "Net", "ConnectionWork", "processRequest",
               "callback.done() #2: caught unknown exception in raw handler");
        keepWorking(false);
        return;
    }
    // keepWorking is left as it is here, so the next pass, if there is one, checks the connection
    // afresh.
    if (!request->getNextMessage()) {
        QX_LOG(5, "Net", "ConnectionWork", "processRequest",
               "Unable to read QXRequest after determining one was available.");
        return;
    }
    CountedPointer<Interface> iface = ConnectionManager::findInterface(request->interfaceName());
    // The default interface can stand in for any requested name, so the relay test below uses the
    // name of the interface found, not the one in the message.
    if (!iface)
        iface = ConnectionManager::findDefaultInterface();
    // Peers are judged by the address they connected from, never one named inside the message.
    // A relay forwards requests from anyone the relay accepts: only the allowed interfaces are served there.
    const bool refused = iface && (!iface->allowConnection(*m_connection) ||
                                   (m_connection->relay() && !ConnectionManager::relayAllows(iface->name())));
    if (refused)
        QX_LOG(AppLog::kWarning, "Net", "ConnectionWork", "processRequest",
               "Refusing " << request->interfaceName() << "::" << request->command() << " from "
                           << m_connection->address());
    // A refused caller gets the same answer as one naming an interface that does not exist,
    // "name::command not found" with code 3074; only the warning above records the difference.
    if (!iface || refused) {
        StringStream text;
        text << request->interfaceName() << "::" << request->command() << " not found";
        const IException notFound(static_cast<IException::Code>(3074), text.str());
        if (request->replyExpected()) {
            // The request object doubles as the reply, so its received content is cleared before
            // the exception is put in.
            request->reset();
            request->setException(notFound);
            request->respond();
            QX_LOG(7, "Net", "ConnectionWork", "processRequest",
                   "Creating " << notFound << " and returning to caller.");
        } else {
            QX_LOG(5, "Net", "ConnectionWork", "processRequest",
                   "Creating " << notFound << ", but not returning a one-way.");
        }
        return;
    }
    if (iface->handleAsync(*request)) {
        // The policy name is asked for while the request is still owned here; after release the
        // unique_ptr is null. The submitted work can run after start has dropped the connection
        // lock.
        CountedPointer<ThreadPolicy> policy =
            ThreadManager::GetThreadPolicy(iface->asyncPolicyName(*request));
        policy->submit(new DispatchWork(iface, request.release(), true));
    } else {
        // Runs on this thread, so the connection stays locked until the command is done, and an
        // exception from it reaches the inner handlers in start.
        DispatchWork::HandleRequest(iface, request.release(), true);
    }
}
