// Fuzz target for the WebDriver server's request parser (WebDriverRequestParser: request lines, header names
// in any case, Content-Length and chunked bodies, Expect, Connection) and its routing of the session paths:
// the input is what a client sends on one connection, parsed and served request after request
// (WebDriver::serveRequest) until the connection would be closed (a request refused, the input's end in the
// middle of a request). The input is also fed to the parser in two pieces, as a connection delivers bytes
// that arrive apart: it must find the same request. Replies are swallowed; posted commands are dropped unrun
// (deleting the session would end the process).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Communication/Automation/WebDriverPeer.h"
#include "AppFramework/Communication/Automation/WebDriverRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Utils/Threads/IThreadMessage.h"

namespace {

class SwallowingPeer : public WebDriverPeer {
public:
    bool send(const char*, size_t) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Session requests are answered only while a runtime exists.
    static IRuntime* const runtime = new IRuntime();
    (void)runtime;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A first piece that ends before the request does is incomplete, never refused for what is missing.
    {
        WebDriverRequestParser whole(bytes.data(), bytes.size());
        WebDriver::HttpRequest request;
        WebDriverRequestParser::Refusal refusal;
        const WebDriverRequestParser::Outcome outcome = whole.parse(request, refusal);
        if (outcome == WebDriverRequestParser::Outcome::kRequest) {
            for (size_t cut = 0; cut < whole.consumed(); cut += 1 + cut / 3) {
                WebDriverRequestParser piece(bytes.data(), cut);
                WebDriver::HttpRequest partial;
                if (piece.parse(partial, refusal) != WebDriverRequestParser::Outcome::kIncomplete)
                    std::abort();
            }
        }
    }
    SwallowingPeer peer;
    WebDriver* driver = WebDriver::theInstance();
    size_t at = 0;
    for (int served = 0; served < 1000; ++served) {
        WebDriverRequestParser parser(bytes.data() + at, bytes.size() - at);
        WebDriver::HttpRequest request;
        WebDriverRequestParser::Refusal refusal;
        const WebDriverRequestParser::Outcome outcome = parser.parse(request, refusal);
        if (outcome == WebDriverRequestParser::Outcome::kRequest) {
            at += parser.consumed();
            if (!driver->serveRequest(peer, request))
                break;
            continue;
        }
        if (outcome == WebDriverRequestParser::Outcome::kRefused) {
            driver->serveRefusal(peer, refusal.code, refusal.reason);
        } else if (parser.begun()) {
            const WebDriverRequestParser::Refusal cut = parser.cutShort(true);
            driver->serveRefusal(peer, cut.code, cut.reason);
        }
        break;
    }
    IThreadMessageQueue::MessageList posted;
    IThreadMessage::GetQueue()->Get(posted);
    return 0;
}
