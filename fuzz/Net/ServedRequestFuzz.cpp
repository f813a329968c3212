// Fuzz target for the server's request path: the input is what a peer sends on an accepted connection,
// served by ConnectionWork (foreign bytes, one message after another) and dispatched by DispatchWork to a
// test interface that reads a value and answers it, besides the built-in "ping" and the not-found answers.
// Only the peer's bytes are outside data; nothing may escape but what the worker catches itself.
#include <cstddef>
#include <cstdint>

#include "MemoryConnection.h"
#include "Net/Server/ConnectionWork.h"
#include "Net/Server/Interface.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"
#include "Utils/Values/IVariant.h"

namespace {

// An accepted connection whose peer is the input; it counts as open while bytes remain.
class ServedMemoryConnection : public MemoryConnection {
public:
    ServedMemoryConnection(const uint8_t* data, size_t size) : MemoryConnection(data, size) {}
    bool valid() const override { return !m_closed; }
    void disconnect() override { m_closed = true; }

private:
    bool m_closed = false;
};

class ServedFuzzInterface : public Interface {
public:
    ServedFuzzInterface() : Interface("Fuzz") {}
    bool dispatch(Request& r) override {
        if (r.command() != "echo")
            return false;
        IVariant value;
        r >> value;
        if (r.replyExpected()) {
            r.reset();
            r << value;
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        ConnectionManager::addInterface(new ServedFuzzInterface);
        return true;
    }();
    (void)registered;
    CountedPointer<ServedMemoryConnection> c(new ServedMemoryConnection(data, size));
    CountedPointer<Connection> connection(c.get());
    SmartBody::dupl(c.get());
    // One request per pass, as a pooled worker serves them; a bounded number of passes.
    for (int i = 0; i < 64 && c->valid() && c->waitForData(0, 0); ++i) {
        CountedPointer<ConnectionWork> work(new ConnectionWork(connection, nullptr, false));
        work->start();
    }
    return 0;
}
