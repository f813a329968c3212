/*
 * Runs the callback in start() and turns what it throws into state that listeners can read once
 * done() notifies them.
 */
#include "Utils/Threads/IAsyncWork.h"

#include <cxxabi.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"

IAsyncWork::IAsyncWork(FuncHandle* callback, const INotificationReason& reason, void* data,
                       CountedBody* keptBody)
    : Work(false, 0), m_callback(callback), m_reason(reason), m_data(data), m_keptBody(keptBody),
      m_exception(IException::kGeneral, "IException thrown.") {}

IAsyncWork::~IAsyncWork() = default;

void IAsyncWork::start() {
    // Without a callback m_failed stays false, so listeners see no failure.
    if (!m_callback)
        return;
    try {
        m_callback->run();
    } catch (abi::__forced_unwind&) {
        // glibc cancels threads with this exception and aborts the process if a handler swallows
        // it, as catch (...) below would.
        throw;
    } catch (const IException& e) {
        m_failed = true;
        m_exception = e;
        QX_LOG(AppLog::kDebug, "Thread", "IAsyncWork", "start", "Caught " << e.toString());
    } catch (...) {
        m_failed = true;
        QX_LOG(AppLog::kInfo, "Thread", "IAsyncWork", "start", "Caught unknown exception.");
    }
}

void IAsyncWork::done() {
    INotificationMsg message(m_reason, static_cast<MTNotificationSender&>(*this));
    NotifyListeners(message);
    // Work that goes on keeps its listeners for the next done().
    if (!keepWorking())
        disconnectFromListeners();
}
