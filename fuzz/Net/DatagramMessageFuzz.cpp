// Fuzz target for the datagram message reader: the input is one datagram as a peer sent it, read by
// Message(DataGram&) (header checks, the names) and then value by value as a dispatched interface would.
// Only the datagram is outside data; a refused one must leave an empty message, and nothing may escape but
// the IException of a value that cannot be read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Net/Transport/DataGram.h"
#include "Net/Transport/Message.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// A server datagram without a socket whose one received datagram is the input.
class FuzzedDataGram : public DataGram {
public:
    FuzzedDataGram(const uint8_t* data, size_t size)
        : DataGram(ISocket(), true), m_data(data), m_size(size) {}
    int recvData(char* buffer, unsigned size) override {
        const size_t n = std::min<size_t>(size, m_size);
        if (n > 0)
            std::memcpy(buffer, m_data, n);
        m_size = 0;
        return static_cast<int>(n);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CountedPointer<FuzzedDataGram> datagram(new FuzzedDataGram(data, size));
    Message message(*datagram);
    if (!message.taken()) {
        if (!message.interfaceName().empty() || !message.buffer().m_buffer.empty())
            __builtin_trap(); // a refused datagram must leave nothing to dispatch
        return 0;
    }
    for (int i = 0; i < 64 && message.nextType() != Request::kUnknown && message.nextType() != Request::kEnd;
         ++i) {
        try {
            IVariant value;
            message >> value;
        } catch (const IException&) {
            break;
        }
    }
    return 0;
}
