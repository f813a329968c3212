// NI_IAdmin: the bridge through which a script holds a login client of the server ("create": a client of its
// own; "instance": the shared one) and starts requests on workers without blocking the frame. An
// authentication runs as an IAsyncWork on the default thread policy ("free") with the bridge as its listener,
// which posts "IAdmin"/"Complete" with the request's handle unless the script has finalized the bridge
// meanwhile; a domain list request posts "IAdmin"/"HandleDomains". Each running request keeps the bridge
// alive.
//
//     NI_IAdmin* admin = new NI_IAdmin(std::make_unique<IAdmin>());   // count 1: the script's
//     const int32_t request = admin->authenticate(bridge.m_resources, "ann", password, "oak", "kiosk");
//     SmartBody::release(admin);   // "finalize": gone once the authentication has finished, no "Complete"
//
// Request handles are those of the requests' bound calls; they are forgotten once the request has finished.
// The four texts of an authentication (its password among them) are wiped when the request ends and never
// logged. At most servicenatives::sm_maxAdminRequests requests run at once, process-wide; more are refused
// (handle 0, a warning).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Values/SmartBody.h"

#include "Interp/Native/NativeInterface.h"

class IAdmin;

class NI_IAdmin : public CountedBody, public ANotifyMethod {
public:
    // A bridge over its own client (deleted with the bridge).
    explicit NI_IAdmin(std::unique_ptr<IAdmin> own);
    // A bridge over the shared client (never deleted by the bridge).
    explicit NI_IAdmin(IAdmin* shared);
    ~NI_IAdmin() override;
    NI_IAdmin(const NI_IAdmin&) = delete;
    NI_IAdmin& operator=(const NI_IAdmin&) = delete;

    IAdmin* client() const noexcept { return m_client; }

    // Start a request on a worker; its handle in `table`, or 0 when refused.
    int32_t authenticate(NativeInterface::NativeResource& table, const QXString<char>& user,
                         const QXString<char>& password, const QXString<char>& domain,
                         const QXString<char>& clientText);
    int32_t getDomains(NativeInterface::NativeResource& table, const QXString<char>& text);

    // On the worker: the finished authentication.
    void OnNotify(INotificationMsg& message) override;
    // On the worker: the domain list of the shared client, posted as "HandleDomains".
    void doRealGetDomains(QXString<char> text);

    // Requests running now, process-wide.
    static int32_t requestsInFlight() noexcept { return sm_inFlight.load(std::memory_order_acquire); }
    // Bridges alive now, process-wide (tests watch a finalized bridge go).
    static int32_t liveBridges() noexcept { return sm_live.load(std::memory_order_acquire); }
    static const INotificationReason& authenticateReason();

    // The block an authentication carries: its four texts, wiped when it goes, and its request handle.
    struct Credentials;
    // A request has finished: its slot of the process-wide limit is free again.
    static void requestDone() noexcept;

private:
    // Takes one slot of the process-wide limit; false (and a warning) when none is free.
    static bool takeRequestSlot(const char* function);

    std::unique_ptr<IAdmin> m_own;
    IAdmin* m_client;
    static std::atomic<int32_t> sm_inFlight;
    static std::atomic<int32_t> sm_live;
};
