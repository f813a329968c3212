// IAsyncWork: a work item that runs a bound callback on a thread policy and then tells its listeners, on the
// worker thread, the reason it was made with, followed by "Disconnect".
//
//     IAsyncWork* work = new IAsyncWork(new FuncHandleM(this, &Admin::fetch), "Fetched", &m_request,
//     nullptr); work->AddListener(INotificationReason("Fetched"), &m_listener, false);
//     ThreadManager::GetThreadPolicy("pool")->submit(work);   // the policy adopts the reference
//
// The listener reaches the work through the message's sender (dynamic_cast<IAsyncWork*>) and reads the data
// pointer, the failed flag and the exception the callback threw.
#pragma once

#include <memory>

#include "Utils/Values/IException.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Threads/Work.h"

class FuncHandle;

class IAsyncWork : public Work, public MTNotificationSender {
public:
    // Owns `callback` (may be null: the work then does nothing); keeps `data` for the listeners; adopts one
    // reference of `keptBody` (the creator takes it first, or passes null), released when the work is
    // destroyed.
    IAsyncWork(FuncHandle* callback, const INotificationReason& reason, void* data, CountedBody* keptBody);
    ~IAsyncWork() override;

    // Runs the callback. An exception it throws marks the work failed; an IException is kept.
    void start() override;
    // Tells the listeners the reason, then, unless the work is to go on, disconnects them all.
    void done() override;

    FuncHandle* callback() const noexcept { return m_callback.get(); }
    const INotificationReason& reason() const noexcept { return m_reason; }
    void* data() const noexcept { return m_data; }
    bool failed() const noexcept { return m_failed; }
    // The IException the callback threw; code 1 "IException thrown." when it threw none (or another kind).
    const IException& exception() const noexcept { return m_exception; }

private:
    // Destroyed in reverse order: the exception, the kept body, the reason, then the callback.
    std::unique_ptr<FuncHandle> m_callback;
    INotificationReason m_reason;
    void* m_data;
    CountedPointer<CountedBody> m_keptBody;
    bool m_failed = false;
    IException m_exception;
};
