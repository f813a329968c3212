/*
 * Runs one bound callback on the thread that calls start() and logs what it throws, so that only
 * the forced unwind of an ending thread passes on to the caller.
 */
#include "Utils/Threads/Work.h"

#include <cxxabi.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Values/IException.h"

IBackgroundWork::IBackgroundWork(FuncHandle* callback, const QXString<char>& name, CountedBody* keptBody,
                                 SmartBody* keptSmartBody)
    : Work(false, 0), m_callback(callback), m_keptBody(keptBody), m_keptSmartBody(keptSmartBody),
      m_name(name) {}

// Defined here, where FuncHandle is a complete type; the unique_ptr that owns the callback could
// not delete it with only the header's forward declaration.
IBackgroundWork::~IBackgroundWork() = default;

void IBackgroundWork::start() {
    if (!m_callback)
        return;
    try {
        m_callback->run();
    } catch (abi::__forced_unwind&) {
        throw; // a thread being ended must unwind
    } catch (const IException& e) {
        QX_LOG(AppLog::kNote, "Thread", "IBackgroundWork", "start",
               "Caught " << e.toString() << " for: " << m_name);
    } catch (...) {
        QX_LOG(AppLog::kError, "Thread", "IBackgroundWork", "start", "Caught unknown exception: " << m_name);
    }
}
