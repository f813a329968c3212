// Fuzz target for a connection's receiving side: the peer's bytes arrive on one end of a socket pair (then
// that end closes), and Connection reads them with a plan of exact reads, single receives, peeks and polls.
// Every call gives bytes or IException, never a crash or a wait; and what was read, in order, is exactly what
// the peer sent (a trap otherwise).
//
// Input: four plan bytes (each: bits 0-1 the operation, bits 2-7 the size less one, in units of 3 bytes),
// then the peer's bytes (at most 64 KiB, so that the writer never blocks).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Net/Transport/Connection.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kPlan = 4;
    if (size < kPlan || size - kPlan > 65536)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const std::string sent(reinterpret_cast<const char*>(data + kPlan), size - kPlan);
    size_t written = 0;
    while (written < sent.size()) {
        const ssize_t n = send(pair[1], sent.data() + written, sent.size() - written, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    close(pair[1]);

    CountedPointer<Connection> c(
        new Connection(ISocket(pair[0]), true, Endpoint("127.0.0.1", 1), Endpoint("127.0.0.1", 2)));
    std::string received;
    try {
        for (unsigned step = 0; step < 64; ++step) {
            const uint8_t op = data[step % kPlan];
            const unsigned length = 1u + 3u * (op >> 2);
            std::vector<char> buffer(length);
            switch (op & 3) {
            case 0:
                c->readData(buffer.data(), length);
                received.append(buffer.data(), length);
                break;
            case 1: {
                const int n = c->recvData(buffer.data(), length);
                if (n <= 0 || static_cast<unsigned>(n) > length)
                    __builtin_trap();
                received.append(buffer.data(), static_cast<size_t>(n));
                break;
            }
            case 2: {
                const int n = c->peekData(buffer.data(), length);
                if (n < 0 || static_cast<unsigned>(n) > length ||
                    sent.compare(received.size(), static_cast<size_t>(n), buffer.data(),
                                 static_cast<size_t>(n)) != 0)
                    __builtin_trap();
                break;
            }
            default:
                c->waitForData(0, 0);
                break;
            }
        }
    } catch (const IException&) {
        // The peer's data ran out: the expected end.
        if (c->connected())
            __builtin_trap();
    }
    if (received != sent.substr(0, received.size()))
        __builtin_trap();
    return 0;
}
