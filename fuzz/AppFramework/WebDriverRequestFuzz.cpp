// Fuzz target for the WebDriver server's request reader (WebDriverRequestReader: request lines, header names
// in any case, Content-Length and chunked bodies, Expect, Connection) and its routing of the session paths:
// the input is what a client sends on one connection, served request after request by
// WebDriver::ConnectionHandler until the connection is closed (a request refused, the input's end read as the
// read time-out). Replies are swallowed; posted commands are dropped unrun (deleting the session would end
// the process).
#include <cstddef>
#include <cstdint>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Net/MemoryConnection.h"
#include "Utils/Threads/IThreadMessage.h"

namespace {

// A connection accepted on the automation port whose client sent the input.
class ClientBytes : public MemoryConnection {
public:
    ClientBytes(const uint8_t* data, size_t size)
        : MemoryConnection(data, size), m_local("127.0.0.1", WebDriver::listenerPort()) {}
    const Endpoint& localAddress() const override { return m_local; }

private:
    Endpoint m_local;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Session requests are answered only while a runtime exists.
    static IRuntime* const runtime = new IRuntime();
    (void)runtime;
    CountedPointer<Connection> connection(new ClientBytes(data, size));
    for (int served = 0; served < 1000 && WebDriver::ConnectionHandler(connection.get()); ++served) {
    }
    IThreadMessageQueue::MessageList posted;
    IThreadMessage::GetQueue()->Get(posted);
    return 0;
}
