/*
 * Lets a script run admin logins and domain lookups as background work, and posts the outcome back
 * as "Complete" or "HandleDomains" messages. Both requests first take a slot from one counter
 * shared by all bridges, register a handle for the bound call, add a reference to the bridge and
 * then submit the work. A login gives its slot back in OnNotify, a domain lookup when its bound
 * call is destroyed. A returned 0 means that no request was started.
 */
#include "Interp/Native/NI_IAdmin.h"

#include <string.h>

#include "Interp/Native/ServiceNatives.h"
#include "NetClient/IAdmin.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IAsyncWork.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

std::atomic<int32_t> NI_IAdmin::sm_inFlight{0};
std::atomic<int32_t> NI_IAdmin::sm_live{0};

struct NI_IAdmin::Credentials {
    QXString<char> user;
    QXString<char> password;
    QXString<char> domain;
    QXString<char> clientText;
    int32_t request = 0;

    // The bytes are zeroed with explicit_bzero because a compiler may drop an ordinary memset on
    // memory that is about to be freed.
    ~Credentials() {
        for (QXString<char>* text : {&user, &password, &domain, &clientText})
            if (!text->empty())
                ::explicit_bzero(text->data(), text->size());
    }
};

namespace {

const QXString<char>* adminClass() {
    static const QXString<char>* const name = UniqueString::Get("IAdmin");
    return name;
}

// The domain request's bound call: its handle names nothing, and its slot is free, once it goes with its work
// item (whether or not the request ran).
class DomainsCall : public FuncHandleMA1<NI_IAdmin, void, QXString<char>> {
public:
    using FuncHandleMA1::FuncHandleMA1;
    ~DomainsCall() override {
        ScriptHandles::forget(this);
        NI_IAdmin::requestDone();
    }
};

} // namespace

const INotificationReason& NI_IAdmin::authenticateReason() {
    static const INotificationReason reason("authenticate");
    return reason;
}

// m_client is read from m_own, not from the moved-from parameter, so m_own must be declared before
// m_client in the class.
NI_IAdmin::NI_IAdmin(std::unique_ptr<IAdmin> own) : m_own(std::move(own)), m_client(m_own.get()) {
    sm_live.fetch_add(1, std::memory_order_acq_rel);
}

NI_IAdmin::NI_IAdmin(IAdmin* shared) : m_client(shared) {
    sm_live.fetch_add(1, std::memory_order_acq_rel);
}

NI_IAdmin::~NI_IAdmin() {
    ScriptHandles::forget(this);
    // The owned client is destroyed before the live count drops, so a count of zero means that no
    // bridge still has a client to tear down. For a shared client m_own is empty and nothing is
    // deleted.
    m_own.reset();
    sm_live.fetch_sub(1, std::memory_order_acq_rel);
}

bool NI_IAdmin::takeRequestSlot(const char* function) {
    const int32_t limit = servicenatives::sm_maxAdminRequests.load(std::memory_order_relaxed);
    int32_t running = sm_inFlight.load(std::memory_order_acquire);
    // A failed exchange reloads running, so the limit is tested again with the current count. With
    // a limit of 2 and one request running, the exchange makes it 2; the next caller reads 2 and
    // is refused.
    while (running < limit)
        if (sm_inFlight.compare_exchange_weak(running, running + 1, std::memory_order_acq_rel))
            return true;
    QX_LOG(AppLog::kWarning, "Interp", "NI_IAdmin", function,
           "Refused: " << running << " admin requests are already running (the limit is " << limit << ")");
    return false;
}

// Must run exactly once for each successful takeRequestSlot: a missed call loses a slot for good,
// an extra one lets more requests run than the limit.
void NI_IAdmin::requestDone() noexcept {
    sm_inFlight.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t NI_IAdmin::authenticate(NativeInterface::NativeResource& table, const QXString<char>& user,
                                const QXString<char>& password, const QXString<char>& domain,
                                const QXString<char>& clientText) {
    // The client is tested first, so a bridge without one returns without having taken a slot.
    if (m_client == nullptr || !takeRequestSlot("authenticate"))
        return 0;
    // The bound call takes its arguments by reference to these strings, so the block has to
    // outlive the call; OnNotify takes it back from the work item and deletes it.
    auto* block = new Credentials{user, password, domain, clientText};
    auto* call = new FuncHandleMA4<IAdmin, bool, const QXString<char>&, const QXString<char>&,
                                   const QXString<char>&, const QXString<char>&>(
        m_client, &IAdmin::authenticate, block->user, block->password, block->domain, block->clientText);
    // The handle exists before the work can finish, so that "Complete" always carries it.
    block->request = table.getHandle(call, ScriptHandles::kAdminRequest);
    // Copied before submit, since OnNotify may already have deleted the block by the time this
    // method returns.
    const int32_t request = block->request;
    // The work item holds one reference of the bridge until it is destroyed.
    SmartBody::dupl(this);
    auto* work = new IAsyncWork(call, authenticateReason(), block, this);
    work->AddListener(authenticateReason(), this, false);
    ThreadManager::GetThreadPolicy()->submit(work);
    return request;
}

void NI_IAdmin::OnNotify(INotificationMsg& message) {
    if (message.reason().str() == MNotificationSender::GetDisconnectReason())
        return;
    if (!(message.reason() == authenticateReason()))
        return;
    auto* work = dynamic_cast<IAsyncWork*>(&message.sender());
    std::unique_ptr<Credentials> block(work != nullptr ? static_cast<Credentials*>(work->data()) : nullptr);
    const int32_t request = block ? block->request : 0;
    // The finished request's handle names nothing from now on (its bound call goes with the work item).
    if (work != nullptr)
        ScriptHandles::forget(work->callback());
    // Wipes the credentials before the permission check below; the request number was copied out
    // above.
    block.reset();
    try {
        if (m_client != nullptr && m_client->isLoggedIn())
            m_client->checkAuth("dummy", false);
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Interp", "NI_IAdmin", "OnNotify",
               "Permissions not fetched: " << e.toString());
    }
    // Comes before the reference test, so the slot is returned even when no message is posted.
    requestDone();
    // Only the work item still holds the bridge: the script has finalized it and is told nothing.
    if (refCount() < 2)
        return;
    IThreadMessage::Post(adminClass(), UniqueString::Get("Complete"), IVariant(request));
}

int32_t NI_IAdmin::getDomains(NativeInterface::NativeResource& table, const QXString<char>& text) {
    if (!takeRequestSlot("getDomains"))
        return 0;
    auto* call = new DomainsCall(this, &NI_IAdmin::doRealGetDomains, text);
    const int32_t request = table.getHandle(call, ScriptHandles::kAdminRequest);
    // The running request keeps the bridge: a script that finalizes it meanwhile leaves no dangling call.
    SmartBody::dupl(this);
    ThreadManager::GetThreadPolicy()->submit(new IBackgroundWork(call, "NI_IAdmin::getDomains", this));
    return request;
}

void NI_IAdmin::doRealGetDomains(QXString<char> text) {
    VDictionary domains;
    try {
        IAdmin::instance()->getDomains(text, domains);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Interp", "NI_IAdmin", "doRealGetDomains", "Caught " << e.toString());
        // Drops anything filled in before the exception, so a failed lookup still posts
        // "HandleDomains", with an empty dictionary.
        domains.clear();
    }
    IThreadMessage::Post(adminClass(), UniqueString::Get("HandleDomains"), IVariant(domains));
}
