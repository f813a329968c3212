// Fuzz target for the reading of address texts (from configuration, peers and scripts): a text of digits and
// dots is read as a dotted address exactly as inet_pton reads it, or gives 0; the text of an address reads
// back as that address; and an address lies in its own network for every prefix. Texts with other characters
// are left out, since they would be looked up as host names.
//
// Input: one prefix byte, then the text.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Net/Transport/ISocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned prefix = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (char ch : text)
        if ((ch < '0' || ch > '9') && ch != '.')
            return 0;

    const unsigned int address = ISocket::getNetAddr(QXString<char>(text));
    in_addr expected{};
    const bool valid = !text.empty() && inet_pton(AF_INET, text.c_str(), &expected) == 1;
    if (address != (valid ? expected.s_addr : 0u))
        __builtin_trap();

    QXString<char> back;
    ISocket::makeIPString(address, back, true);
    if (ISocket::getNetAddr(back) != address)
        __builtin_trap();
    ISocket::makeIPString(address, back, false);
    if (address == 0 ? !back.empty() : back.empty())
        __builtin_trap();

    const unsigned int network = ISocket::getNetwork(address, prefix);
    if (!ISocket::inSameSubnet(address, network, prefix) || ISocket::getNetwork(network, prefix) != network)
        __builtin_trap();
    return 0;
}
