// Fuzz target for the tunnel's responses: the input is a complete HTTP response to a tunnelled two-way call,
// read by the SOAP layer through its receive callback (NetProxy::readResponse) into a Request. A response
// either fails with an IException or leaves a parsed reply whose values read back (or fail) as IExceptions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Net/Client/NetProxy.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool settled = [] {
        NetApp::sm_ProxyConfig.useSystemSettings = false;
        NetApp::sm_sendProxyURI = "http://127.0.0.1:9/ws/";
        return true;
    }();
    (void)settled;
    const ByteString response(data, data + size);
    Request request("Status", "hello");
    request << std::string("ping");
    request.makeHeaderFinal(true);
    try {
        NetProxy::readResponse(request, response);
    } catch (const IException&) {
        return 0;
    }
    try {
        for (int i = 0; i < 64 && request.nextType() != Request::kEnd; ++i) {
            std::string value;
            request >> value;
        }
    } catch (const IException&) {
    }
    return 0;
}
